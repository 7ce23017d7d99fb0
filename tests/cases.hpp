// SPDX-License-Identifier: MIT
// The rows of the end-to-end table: the contents of alliances.txt and what
// the program must make of them. The fuzzer's seed corpus is made from them.
#pragma once

#include "texts.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What stands at alliances.txt: a file of `bytes`, nothing, a directory, a
// symbolic link to itself, or a bound Unix socket.
enum class Input : std::uint8_t { file, none, directory, symlinkLoop, socket };

struct Case {
    const char* name;
    Input input;
    std::string bytes;      // the contents of alliances.txt
    std::string pairLines;  // standard output after the banner
    int status;
    std::string message;              // standard error, less "alliances: " and the line feed
    std::vector<std::string> args{};  // the command line after the program's name
};

inline const std::string p12 = pairLine("1", "2");
inline const std::string p34 = pairLine("3", "4");
inline const std::string p12p34 = p12 + p34;

// The usage error for an argument shown as `shown`.
inline std::string usageMessage(const std::string& shown)
{
    return "unexpected argument '" + shown +
           "'; usage: alliances (no arguments; lists ./alliances.txt; see alliances(1))";
}

// Any argument is a usage error: no banner and no listing of the file that
// is there. The first argument is shown as an excerpt is.
inline Case usageError(const char* name, std::vector<std::string> args, const std::string& shown)
{
    return {name, Input::file, "1 2\n", "", 2, usageMessage(shown), std::move(args)};
}

inline const std::vector<Case> cases = {
    {"Empty", Input::file, "", "", 0, ""},
    {"OnlyWhiteSpace", Input::file, " \t\n\v\f\r\n", "", 0, ""},
    {"NoFile", Input::none, "", "", 1, "cannot open alliances.txt: No such file or directory"},
    {"Directory", Input::directory, "", "", 1, "cannot read alliances.txt: Is a directory"},
    {"SymlinkLoop", Input::symlinkLoop, "", "", 1, "cannot open alliances.txt: Too many levels of symbolic links"},
    {"Socket", Input::socket, "", "", 1, "cannot open alliances.txt: No such device or address"},
    {"PairPerLine", Input::file, "1 2\n3 4\n", p12 + p34, 0, ""},
    {"PairsOnOneLine", Input::file, "1 2 3 4\n", p12 + p34, 0, ""},
    {"PairAcrossLines", Input::file, "1\n2\n", p12, 0, ""},
    {"NoFinalLineFeed", Input::file, "1 2", p12, 0, ""},
    {"AllSixSpaces", Input::file, "\n\n\t1\r\n\t\t2\r\n 3 \v 4\f", p12 + p34, 0, ""},
    {"Signs", Input::file, "-3 +4", pairLine("-3", "4"), 0, ""},
    {"LeadingZeros", Input::file, "007 08", pairLine("7", "8"), 0, ""},
    {"MinusZero", Input::file, "-0 0", pairLine("0", "0"), 0, ""},
    {"Limits", Input::file, "2147483647 -2147483648\n", pairLine("2147483647", "-2147483648"), 0, ""},
    {"ManyLeadingZeros", Input::file, std::string(300, '0') + "5 -" + std::string(300, '0') + "6\n",
     pairLine("5", "-6"), 0, ""},
    {"Unpaired", Input::file, "5 6 7", pairLine("5", "6"), 1, "alliances.txt:1:5: unpaired integer at end of file: 7"},
    // At block size 8 the second integer ends where its block does, and the
    // unpaired one starts the next block, stuck to it.
    {"UnpairedStartingTheBlockAfterAnInteger", Input::file, "2147483647\n78364+8\n", pairLine("2147483647", "78364"), 1,
     "alliances.txt:2:6: unpaired integer at end of file: 8"},
    {"UnpairedOnLaterLine", Input::file, "1 2\n  -017\n", p12, 1,
     "alliances.txt:2:3: unpaired integer at end of file: -17"},
    // The longest texts that an unpaired integer keeps, and the limits.
    {"UnpairedOfElevenCharacters", Input::file, "1 2 -0001234567890", p12, 1,
     "alliances.txt:1:5: unpaired integer at end of file: -1234567890"},
    {"UnpairedAtTheUpperLimit", Input::file, "1 2\n+2147483647\n", p12, 1,
     "alliances.txt:2:1: unpaired integer at end of file: 2147483647"},
    {"UnpairedAtTheLowerLimit", Input::file, "-2147483648", "", 1,
     "alliances.txt:1:1: unpaired integer at end of file: -2147483648"},
    {"LetterBetweenPairs", Input::file, "1 2 x 3 4", p12, 1, "alliances.txt:1:5: expected an integer, found 'x'"},
    {"CommaInsidePair", Input::file, "1,2", "", 1, "alliances.txt:1:2: expected an integer, found ',2'"},
    {"CommaAfterPair", Input::file, "1 2, 3 4", p12, 1, "alliances.txt:1:4: expected an integer, found ','"},
    {"LetterAfterPair", Input::file, "1 2x", p12, 1, "alliances.txt:1:4: expected an integer, found 'x'"},
    {"DecimalFirst", Input::file, "3.5 1", "", 1, "alliances.txt:1:2: expected an integer, found '.5'"},
    {"DecimalSecond", Input::file, "1 3.5", pairLine("1", "3"), 1,
     "alliances.txt:1:4: expected an integer, found '.5'"},
    {"HexPrefix", Input::file, "0x10 5", "", 1, "alliances.txt:1:2: expected an integer, found 'x10'"},
    {"LoneSignAtEnd", Input::file, "1 2 -", p12, 1, "alliances.txt:1:5: expected an integer, found '-'"},
    {"SignThenSpace", Input::file, "+ 1", "", 1, "alliances.txt:1:1: expected an integer, found '+'"},
    {"TwoSigns", Input::file, "1 2 +-5", p12, 1, "alliances.txt:1:5: expected an integer, found '+-5'"},
    {"ByteOrderMark", Input::file,
     "\xEF\xBB\xBF"
     "1 2\n",
     "", 1, "alliances.txt:1:1: expected an integer, found a UTF-8 byte-order mark"},
    {"ByteOrderMarkLater", Input::file, "1 2\n3 \xEF\xBB\xBFx\n", p12, 1,
     "alliances.txt:2:3: expected an integer, found a UTF-8 byte-order mark"},
    {"PartOfByteOrderMark", Input::file, "\xEF\xBB", "", 1,
     "alliances.txt:1:1: expected an integer, found '\\xEF\\xBB'"},
    {"PartOfByteOrderMarkThenLetter", Input::file, "\xEF\xBBx 1", "", 1,
     "alliances.txt:1:1: expected an integer, found '\\xEF\\xBBx'"},
    {"ByteOrderMarkAlone", Input::file, "\xEF\xBB\xBF\n1 2", "", 1,
     "alliances.txt:1:1: expected an integer, found a UTF-8 byte-order mark"},
    {"ControlBytesEscaped", Input::file, "1 2 \x1B[2J\x7F\x80\xFF", p12, 1,
     "alliances.txt:1:5: expected an integer, found '\\x1B[2J\\x7F\\x80\\xFF'"},
    {"TildeShown", Input::file, "1 2 ~x", p12, 1, "alliances.txt:1:5: expected an integer, found '~x'"},
    {"BackslashEscaped", Input::file, "1 2 a\\x1B", p12, 1, "alliances.txt:1:5: expected an integer, found 'a\\\\x1B'"},
    {"BackslashesCutByFileBytes", Input::file, "1 " + std::string(21, '\\'), "", 1,
     "alliances.txt:1:3: expected an integer, found '" + std::string(40, '\\') + "...'"},
    {"NulByte", Input::file, std::string("1 2\0 3 4", 8), p12, 1,
     "alliances.txt:1:4: expected an integer, found '\\x00'"},
    {"TwentyBytesShownWhole", Input::file, "1 abcdefghijklmnopqrst", "", 1,
     "alliances.txt:1:3: expected an integer, found 'abcdefghijklmnopqrst'"},
    {"LongTokenCut", Input::file, "1 abcdefghijklmnopqrstu", "", 1,
     "alliances.txt:1:3: expected an integer, found 'abcdefghijklmnopqrst...'"},
    {"AboveRange", Input::file, "2147483648 1", "", 1, "alliances.txt:1:1: integer out of range: 2147483648"},
    {"BelowRange", Input::file, "1 -2147483649", "", 1, "alliances.txt:1:3: integer out of range: -2147483649"},
    {"SignedAboveRange", Input::file, "1 2 +2147483648 0", p12, 1,
     "alliances.txt:1:5: integer out of range: +2147483648"},
    {"LongOutOfRangeCut", Input::file, "-" + std::string(25, '9'), "", 1,
     "alliances.txt:1:1: integer out of range: -9999999999999999999..."},
    // Values that wrap modulo 2^64 into the int32_t range: 2^64 + 1, then
    // 10^5 * 2^64 + 1 (long enough to take three eight-digit steps), and
    // -(2^64 + 2).
    {"WrapsPast2To64", Input::file, "18446744073709551617 2", "", 1,
     "alliances.txt:1:1: integer out of range: 18446744073709551617"},
    {"WrapsPast2To64InEightDigitSteps", Input::file, "1844674407370955161600001 2", "", 1,
     "alliances.txt:1:1: integer out of range: 18446744073709551616..."},
    {"NegativeWrapsPast2To64", Input::file, "1 -18446744073709551618", "", 1,
     "alliances.txt:1:3: integer out of range: -1844674407370955161..."},
    {"DigitsThenColon", Input::file, "1234567: 1", "", 1, "alliances.txt:1:8: expected an integer, found ':'"},
    // The magnitude reaches the negative limit exactly, after more bytes than
    // an excerpt shows: the reading must go on, at whatever block end it
    // stands there, to learn whether another digit follows.
    {"NegativeLimitAfterZeros", Input::file, "-00000000000002147483648 7", pairLine("-2147483648", "7"), 0, ""},
    // Where leading zeros would fill the excerpt, it gives way to their
    // number and the digits up to the one that puts the integer out of
    // range: the tenth where ten are past the limit, else the eleventh.
    {"PastNegativeLimitAfterZeros", Input::file, "-000000000000021474836480 1", "", 1,
     "alliances.txt:1:1: integer out of range: -[13 zeros]21474836480"},
    // Digits after the deciding one are not shown, but said to be there.
    {"HugeAfterZeros", Input::file, std::string(30, '0') + "99999999999", "", 1,
     "alliances.txt:1:1: integer out of range: [30 zeros]9999999999..."},
    {"DigitAfterTheDecidingOne", Input::file, "0000000000021474836489 1", "", 1,
     "alliances.txt:1:1: integer out of range: [11 zeros]2147483648..."},
    {"DecidingDigitLast", Input::file, "000000000002147483648 1", "", 1,
     "alliances.txt:1:1: integer out of range: [11 zeros]2147483648"},
    {"EleventhDecidesThenMore", Input::file, "-" + std::string(13, '0') + "214748364801", "", 1,
     "alliances.txt:1:1: integer out of range: -[13 zeros]21474836480..."},
    {"SignKeptBeforeZeros", Input::file, "1 +" + std::string(32, '0') + "2147483648", "", 1,
     "alliances.txt:1:3: integer out of range: +[32 zeros]2147483648"},
    {"ZerosAcrossBlocks", Input::file, "1 2 -" + std::string(300, '0') + "2147483649 5", p12, 1,
     "alliances.txt:1:5: integer out of range: -[300 zeros]2147483649"},
    {"ZerosLeaveTheDigitsInTheExcerpt", Input::file, std::string(10, '0') + "99999999999", "", 1,
     "alliances.txt:1:1: integer out of range: 00000000009999999999..."},
    {"ZerosOneTooManyForTheExcerpt", Input::file, std::string(11, '0') + "9999999999", "", 1,
     "alliances.txt:1:1: integer out of range: [11 zeros]9999999999"},
    // The sign counts towards the excerpt's 20 bytes: here it alone tips
    // the deciding digit past them, and one zero fewer leaves it in.
    {"SignTipsTheTenthPastTheExcerpt", Input::file, "+" + std::string(10, '0') + "9999999999", "", 1,
     "alliances.txt:1:1: integer out of range: +[10 zeros]9999999999"},
    {"SignLeavesTheTenthInTheExcerpt", Input::file, "+" + std::string(9, '0') + "9999999999", "", 1,
     "alliances.txt:1:1: integer out of range: +0000000009999999999"},
    {"SignTipsTheEleventhPastTheExcerpt", Input::file, "-" + std::string(9, '0') + "21474836480", "", 1,
     "alliances.txt:1:1: integer out of range: -[9 zeros]21474836480"},
    {"SignLeavesTheEleventhInTheExcerpt", Input::file, "-" + std::string(8, '0') + "21474836480", "", 1,
     "alliances.txt:1:1: integer out of range: -0000000021474836480"},
    {"ColumnsCountBytesAfterCrLf", Input::file, "1 2\r\n\t3 4\r\n  5 x", p12 + p34, 1,
     "alliances.txt:3:5: expected an integer, found 'x'"},
    {"VerticalTabAndFormFeedKeepTheLine", Input::file, "1\v2\f3 x", p12, 1,
     "alliances.txt:1:7: expected an integer, found 'x'"},
    usageError("ArgumentFileName", {"other.txt"}, "other.txt"),
    usageError("ArgumentHelp", {"--help"}, "--help"),
    usageError("ArgumentDash", {"-"}, "-"),
    usageError("ArgumentDoubleDash", {"--"}, "--"),
    usageError("ArgumentEmpty", {""}, ""),
    usageError("ArgumentFirstShown", {"a", "b"}, "a"),
    usageError("ArgumentTwentyBytes", {"abcdefghijklmnopqrst"}, "abcdefghijklmnopqrst"),
    usageError("ArgumentCut", {"abcdefghijklmnopqrstu"}, "abcdefghijklmnopqrst..."),
    usageError("ArgumentSpaceAndTildeShown", {"a b~"}, "a b~"),
    usageError("ArgumentEscaped", {"\x1B[2J\\\xC3\xA9"}, "\\x1B[2J\\\\\\xC3\\xA9"),
};

// Every byte value directly after one to eight digits, then more integers:
// there the eight-digit step and the white-space table each decide whether
// the integer goes on.
inline std::vector<std::string> bytesAfterDigits()
{
    std::vector<std::string> inputs;
    for (std::size_t length = 1; length <= 8; ++length) {
        for (int byte = 0; byte < 256; ++byte) {
            inputs.push_back(std::string("12345678").substr(0, length) + static_cast<char>(byte) + "9 1 2");
        }
    }
    return inputs;
}

# SPDX-License-Identifier: MIT
# Sourced by tests/cross_test.sh: the reader of tests/architectures, the one
# list of the architectures that the program is cross-built for.

# Reads the list into `architectures`, the Debian names in the list's order,
# and, by name: arch_triplet, arch_qemu (empty where this machine runs the
# programs natively), arch_class, arch_order, arch_machine (in lower-case
# hexadecimal without leading zeros, so that 03 and 3 are one number),
# arch_write (inline or libc), arch_compiler and arch_line, the number of
# its line. A malformed line stops the reading with status 1, naming the
# file, the line and what is wrong, so that no caller goes on with half a
# list.
read_architectures() {
    local file=tests/architectures number=0 line where name other problem
    local -a field
    architectures=()
    declare -gA arch_triplet=() arch_qemu=() arch_class=() arch_order=() arch_machine=() arch_write=() \
        arch_compiler=() arch_line=()
    [[ -r "$file" ]] || { echo "$file: cannot be read" >&2; return 1; }
    while IFS= read -r line || [[ -n "$line" ]]; do
        number=$((number + 1))
        where="$file:$number"
        line=${line%%#*}
        read -r -a field <<< "$line"
        ((${#field[@]} > 0)) || continue
        if ((${#field[@]} != 8)); then
            echo "$where: ${#field[@]} fields, not 8 (name, triplet, qemu, class, byte order, machine," \
                "write call, compiler)" >&2
            return 1
        fi
        name=${field[0]}
        problem=
        if [[ ! $name =~ ^[a-z0-9]+$ ]]; then
            problem="'$name' is no Debian architecture's name"
        elif [[ -n "${arch_line[$name]:-}" ]]; then
            problem="$name is on line ${arch_line[$name]} already"
        elif [[ ! ${field[1]} =~ ^[a-z0-9_]+(-[a-z0-9_]+)+$ ]]; then
            problem="$name: '${field[1]}' is no GNU triplet"
        elif [[ ! ${field[2]} =~ ^([a-z0-9_]+|-)$ ]]; then
            problem="$name: '${field[2]}' is no qemu name, nor - for a native architecture"
        elif [[ ! ${field[3]} =~ ^[12]$ ]]; then
            problem="$name: the ELF class is '${field[3]}', not 1 (32-bit) or 2 (64-bit)"
        elif [[ ! ${field[4]} =~ ^[12]$ ]]; then
            problem="$name: the byte order is '${field[4]}', not 1 (little-endian) or 2 (big-endian)"
        elif [[ ! ${field[5]} =~ ^[0-9a-fA-F]{1,4}$ ]]; then
            problem="$name: the machine number is '${field[5]}', not one to four hexadecimal digits"
        elif [[ ! ${field[6]} =~ ^(inline|libc)$ ]]; then
            problem="$name: the write call is '${field[6]}', not inline or libc"
        elif [[ ! ${field[7]} =~ ^[a-z0-9][a-z0-9+.-]+$ ]]; then
            problem="$name: '${field[7]}' is no Debian package's name"
        fi
        if [[ -n "$problem" ]]; then
            echo "$where: $problem" >&2
            return 1
        fi
        architectures+=("$name")
        arch_line[$name]=$number
        arch_triplet[$name]=${field[1]}
        arch_qemu[$name]=${field[2]#-}
        arch_class[$name]=${field[3]}
        arch_order[$name]=${field[4]}
        arch_machine[$name]=$(printf '%x' "$((16#${field[5]}))")
        arch_write[$name]=${field[6]}
        arch_compiler[$name]=${field[7]}
        # One emulator, one binfmt_misc entry: it tells its programs by
        # class, byte order and machine alone.
        for other in "${architectures[@]}"; do
            if [[ $other != "$name" && -n "${arch_qemu[$name]}" && ${arch_qemu[$other]} == "${arch_qemu[$name]}" ]] &&
                [[ "${arch_class[$other]} ${arch_order[$other]} ${arch_machine[$other]}" != \
                    "${arch_class[$name]} ${arch_order[$name]} ${arch_machine[$name]}" ]]; then
                echo "$where: $name shares qemu-${arch_qemu[$name]} with $other (line ${arch_line[$other]})," \
                    "but not its ELF class, byte order and machine" >&2
                return 1
            fi
        done
    done < "$file"
    ((${#architectures[@]} > 0)) || { echo "$file: no architecture in it" >&2; return 1; }
}

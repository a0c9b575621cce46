# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for bramblet-cli: its commands, options and their values,
# the machine's users and a user's machines. Users and machines come from the
# hidden "bramblet-cli complete", which never asks for a password: another
# user's machines are offered only where they can be read without one.

# The words of "bramblet-cli complete ARGS", one a line, through the program as
# typed and the options that choose what it works on (--host, --root, --settings).
_bramblet_cli_query() {
    "${_bramblet_cli_program}" "${_bramblet_cli_where[@]}" complete "$@" 2>/dev/null </dev/null
}

# Offers each of the lines on standard input that starts as the current word
# does, quoted for the shell (a machine's name may hold spaces).
_bramblet_cli_offer() {
    local word quoted
    while IFS= read -r word; do
        [[ -n $word ]] || continue
        printf -v quoted '%q' "$word"
        if [[ $quoted == "$_bramblet_cli_cur"* || $word == "$_bramblet_cli_cur"* ]]; then
            COMPREPLY+=("$quoted")
        fi
    done
}

_bramblet_cli() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    _bramblet_cli_cur=$cur
    _bramblet_cli_program=${COMP_WORDS[0]}
    _bramblet_cli_where=()

    local command="" word i
    local -a operands=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --host | --root | --settings)
            ((i + 1 < COMP_CWORD)) && _bramblet_cli_where+=("$word" "${COMP_WORDS[i + 1]}")
            ((i++))
            continue
            ;;
        --autostart | --delay | --stop-type | --startup-delay)
            ((i++))
            continue
            ;;
        -*) continue ;;
        esac
        if [[ -z $command ]]; then
            command=$word
        else
            operands+=("$word")
        fi
    done

    case $prev in
    --host)
        _bramblet_cli_offer < <(printf '%s\n' macos linux)
        return 0
        ;;
    --root)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
        ;;
    --settings)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    --autostart)
        _bramblet_cli_offer < <(printf '%s\n' on off)
        return 0
        ;;
    --stop-type)
        _bramblet_cli_offer < <(printf '%s\n' disabled savestate poweroff acpishutdown)
        return 0
        ;;
    --startup-delay)
        _bramblet_cli_offer < <(printf '%s\n' default)
        return 0
        ;;
    --delay) return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        _bramblet_cli_offer < <(_bramblet_cli_query options "${command:-help}")
        return 0
    fi
    if [[ -z $command ]]; then
        _bramblet_cli_offer < <(_bramblet_cli_query commands)
        return 0
    fi
    local position=${#operands[@]}
    case $command in
    help)
        ((position == 0)) && _bramblet_cli_offer < <(_bramblet_cli_query commands)
        ;;
    vms)
        ((position == 0)) && _bramblet_cli_offer < <(_bramblet_cli_query users)
        ;;
    set)
        if ((position == 0)); then
            _bramblet_cli_offer < <(_bramblet_cli_query users)
        elif ((position == 1)); then
            _bramblet_cli_offer < <(_bramblet_cli_query machines "${operands[0]}")
        fi
        ;;
    policy)
        if ((position == 0)); then
            _bramblet_cli_offer < <(printf '%s\n' default user)
        elif [[ ${operands[0]} == default ]] && ((position == 1)); then
            _bramblet_cli_offer < <(printf '%s\n' allow deny)
        elif [[ ${operands[0]} == user ]] && ((position == 1)); then
            _bramblet_cli_offer < <(_bramblet_cli_query users)
        elif [[ ${operands[0]} == user ]] && ((position == 2)); then
            _bramblet_cli_offer < <(printf '%s\n' allow deny default)
        fi
        ;;
    esac
    return 0
}

complete -F _bramblet_cli bramblet-cli

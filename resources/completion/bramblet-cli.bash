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

# The current word as the command will see it: its backslashes and quotes
# taken away, an unclosed quote too (nothing in it is expanded or run).
_bramblet_cli_unquote() {
    local text=$1 out="" quote="" c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote="" || out+=$c
        elif [[ $c == '\' ]] && ((i + 1 < ${#text})); then
            ((i++))
            c=${text:i:1}
            # Within double quotes a backslash escapes only these.
            [[ $quote == '"' && $c != [\\\"\$\`] ]] && out+='\'
            out+=$c
        elif [[ $quote == '"' ]]; then
            [[ $c == '"' ]] && quote="" || out+=$c
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# Offers each of the lines on standard input that starts as the current word
# does, quoted as the word was begun: within its open quote when it began with
# one (readline closes it), else with backslashes (a machine's name may hold
# spaces). Past a "=" or ":" (readline's word breaks) only the rest is offered.
_bramblet_cli_offer() {
    local raw=$_bramblet_cli_cur typed word quoted head=""
    typed=$(_bramblet_cli_unquote "$raw")
    if [[ $raw != [\"\']* && $raw == *[=:]* ]]; then
        head=${raw%"${raw##*[=:]}"}
    fi
    while IFS= read -r word; do
        [[ -n $word && $word == "$typed"* ]] || continue
        case $raw in
        \"*)
            quoted=$word
            quoted=${quoted//\\/\\\\}
            quoted=${quoted//\"/\\\"}
            quoted=${quoted//\$/\\\$}
            quoted=${quoted//\`/\\\`}
            ;;
        \'*) quoted=${word//\'/\'\\\'\'} ;;
        *) printf -v quoted '%q' "$word" ;;
        esac
        COMPREPLY+=("${quoted#"$head"}")
    done
}

# Files (and folders, or folders alone with -d) as bash-completion offers
# them, else bash's own file completion.
_bramblet_cli_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    else
        compopt -o default 2>/dev/null
        COMPREPLY=()
    fi
}

_bramblet_cli() {
    COMPREPLY=()
    # With bash-completion: "--host=li" and "a:b" stay whole words (-n =:),
    # and an option's "=VALUE" is completed as its value (-s).
    local cur prev words cword split=false
    if declare -F _init_completion >/dev/null; then
        _init_completion -s -n =: || return 0
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${words[cword]}
        prev=""
        ((cword > 0)) && prev=${words[cword - 1]}
    fi
    _bramblet_cli_cur=$cur
    _bramblet_cli_program=${words[0]}
    _bramblet_cli_where=()

    local command="" word i
    local -a operands=()
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
        --host=* | --root=* | --settings=*)
            _bramblet_cli_where+=("$(_bramblet_cli_unquote "$word")")
            continue
            ;;
        --host | --root | --settings)
            ((i + 1 < cword)) &&
                _bramblet_cli_where+=("$word" "$(_bramblet_cli_unquote "${words[i + 1]}")")
            ((i++))
            continue
            ;;
        --autostart | --delay | --stop-type | --startup-delay)
            ((i++))
            continue
            ;;
        -*) continue ;;
        esac
        word=$(_bramblet_cli_unquote "$word")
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
        _bramblet_cli_files -d
        return 0
        ;;
    --settings)
        _bramblet_cli_files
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

    # An option given with "=" took its value above; any other "--x=" has none.
    [[ $split == true ]] && return 0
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
    apply)
        ((position == 0)) && _bramblet_cli_files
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

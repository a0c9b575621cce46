# bash completion for bramblet-cli: the command names. (A placeholder: the
# completion of options, users and machine names replaces it.)
_bramblet_cli() {
    local word=${COMP_WORDS[COMP_CWORD]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "users vms set policy config status install uninstall doctor" -- "$word"))
    fi
}
complete -F _bramblet_cli bramblet-cli

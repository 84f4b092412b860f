# bash completion for tamblewick-cli                                      -*- shell-script -*-

_tamblewick_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_CWORD:+${COMP_WORDS[COMP_CWORD-1]}}

    case $prev in
        -q | --quality | -j | --jobs | --settle-time)
            # A number: nothing to offer.
            return
            ;;
    esac

    local word ended=
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == -- ]] && ended=1
    done

    if [[ -z $ended && $cur == -* ]]; then
        local options="-q --quality -j --jobs -k --keep-going -r --recursive -p --preserve-times
            -n --no-clobber -u --update --dry-run -v --verbose --keep-density --watch --settle-time
            -h --help --version"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # SOURCE and TARGET are folders.
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
}
complete -F _tamblewick_cli tamblewick-cli

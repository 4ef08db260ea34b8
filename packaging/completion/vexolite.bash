# bash completion for vexolite: commands, each command's options, image files and formats.
# Plain bash: it needs none of the bash-completion package's helpers.
_vexolite_files() {
    # Folders, and files whose name matches the extended pattern $1.
    local IFS=$'\n' name
    COMPREPLY=()
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then COMPREPLY+=("$name/")
        elif [[ -z $1 || $name == $1 ]]; then COMPREPLY+=("$name"); fi
    done
    compopt -o nospace -o filenames 2>/dev/null
}

_vexolite() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cword=$COMP_CWORD
    local -a words=("${COMP_WORDS[@]}")
    shopt -s extglob

    local commands="apply edit params stars preview options install-config"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands -h --help --version" -- "$cur"))
        return
    fi
    local images='*.@(tif|tiff|TIF|TIFF|png|PNG|fits|fit|fts|FITS|FIT|FTS|jpg|jpeg|JPG|JPEG)'
    case $prev in
        -o|--output)
            _vexolite_files "$images"; return ;;
        --mask)
            _vexolite_files "$images"; return ;;
        --play|--record)
            _vexolite_files "*.json"; return ;;
        --module)
            _vexolite_files "*.so"; return ;;
        --format)
            # apply and edit: the format of -o -; params and stars: the listing's.
            if [[ ${words[1]} == apply || ${words[1]} == edit ]]; then
                COMPREPLY=($(compgen -W "tif png fits jpg" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "text csv json" -- "$cur"))
            fi
            return ;;
        --drawing-setting)
            COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        --set)
            # The names vexolite params lists, as NAME=.
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(vexolite params --format csv 2>/dev/null | tail -n +2 | cut -d, -f1 | sed 's/^"//; s/"$//; s/$/=/')" -- "$cur"))
            compopt -o nospace
            return ;;
        --rect|--size|--zoom|--center|--quantity|--min-brightness|--memory-limit)
            return ;;
    esac
    local options
    case ${words[1]} in
        apply|edit) options="-o --output --format --set --play --record --defaults --dialog --mask --rect --strict --memory-limit --module -q --quiet -h --help" ;;
        params) options="--format --module -h --help" ;;
        stars) options="--format --quantity --min-brightness --fits-coordinates --memory-limit --module -h --help" ;;
        install-config|options) options="--module -h --help" ;;
        preview) options="-o --output --size --zoom --center --set --effects-only --window --drawing-setting --timing --stretch --memory-limit --module -h --help" ;;
        *) options="-h --help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _vexolite_files "$images"
    fi
}
complete -F _vexolite vexolite

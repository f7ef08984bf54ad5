# bash completion for zelpractl: options, then the request names the
# program itself lists.
_zelpractl() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --server-port|--client-port|--wait) return ;;
    --recordings) COMPREPLY=($(compgen -d -- "$cur")); return ;;
  esac
  local i words=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --server-port|--client-port|--wait|--recordings) ((i++)) ;;
      -*) ;;
      *) words=1 ;;
    esac
  done
  ((words)) && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--server-port --client-port --wait --recordings --list --help --version" -- "$cur"))
  else
    local names
    names=$("${COMP_WORDS[0]}" --list 2>/dev/null | awk '{print $1}')
    COMPREPLY=($(compgen -W "$names watch record" -- "$cur"))
  fi
}
complete -F _zelpractl zelpractl

# shellcheck shell=bash
# Sourced by Gradescope's run_autograder and by the learners' workflow (check_queue.sh):
# which file of a submission is the learner's queue.cpp, and the words for a submission that
# holds none, or several, so that the learner is told what to send again.

# printable TEXT: TEXT with a backslash as \\ and every byte outside printable ASCII as \xNN,
# so that a file's name never reaches a terminal, a report or JSON raw.
printable() {
  local LC_ALL=C
  local text=$1 out="" char code i
  for ((i = 0; i < ${#text}; i++)); do
    char=${text:i:1}
    if [[ $char == "\\" ]]; then
      out+="\\\\"
    elif [[ $char == [[:print:]] ]]; then
      out+=$char
    else
      printf -v code '%d' "'$char"
      printf -v char '\\x%02X' "$((code & 255))"
      out+=$char
    fi
  done
  printf '%s' "$out"
}

# json_string TEXT: TEXT as a JSON string, quotes included; TEXT holds no control byte but
# the line feeds and tabs of this script's own words (names pass through printable first).
json_string() {
  local text=$1
  text=${text//\\/\\\\}
  text=${text//\"/\\\"}
  text=${text//$'\n'/\\n}
  text=${text//$'\t'/\\t}
  printf '"%s"' "$text"
}

# names_list NAME...: the names, printable, joined by commas, the first ten and a count of
# the rest.
names_list() {
  local listed="" count=0 name
  for name in "$@"; do
    if ((count == 10)); then
      listed+=", and $(($# - 10)) more"
      break
    fi
    listed+="${listed:+, }$(printable "$name")"
    count=$((count + 1))
  done
  printf '%s' "$listed"
}

# find_queue FOLDER: sets `queue` to the path, under FOLDER, of the one file named queue.cpp
# (anything by that name: a folder or a link to nothing is the checker's to report), or
# `problem` to the words that say why there is none; returns 1, with neither set, where the
# folder cannot be listed, which is no fault of the learner's. A repository's .git and
# .github (the grader's own copy of the project, in a learner's repository) and the check's
# own output folder are not the learner's submission.
# shellcheck disable=SC2034 # queue and problem are what the callers read
find_queue() {
  local folder=$1 path name lower listing status=0
  local found=() near=() others=()
  queue=""
  problem=""
  listing=$(mktemp) || return 1
  find "$folder" -mindepth 1 \( -name .git -o -name .github -o -name .fifo-check \) -prune \
    -o \( -name queue.cpp -o ! -type d \) -print0 >"$listing" 2>/dev/null || status=$?
  if ((status == 0)); then
    LC_ALL=C sort -z -o "$listing" -- "$listing" || status=$?
  fi
  while ((status == 0)) && IFS= read -r -d '' path; do
    path=${path#"$folder"/}
    name=${path##*/}
    lower=${name,,}
    if [[ $name == queue.cpp ]]; then
      found+=("$path")
    elif [[ $lower == *queue* || $lower =~ \.(cpp|cc|cxx|c\+\+|cp)$ ]]; then
      near+=("$path")
    else
      others+=("$path")
    fi
  done <"$listing"
  rm -f -- "$listing"
  ((status == 0)) || return 1
  if ((${#found[@]} == 1)); then
    queue=${found[0]}
  elif ((${#found[@]} > 1)); then
    problem="Your submission holds ${#found[@]} files named queue.cpp: $(names_list "${found[@]}").
Submit one queue.cpp, and nothing else by that name."
  elif ((${#near[@]} > 0)); then
    problem="Your submission holds no file named queue.cpp, but it holds $(names_list "${near[@]}").
If that is your queue, name it queue.cpp exactly (the name is case-sensitive) and submit it again."
  elif ((${#others[@]} > 0)); then
    problem="Your submission holds no file named queue.cpp, only $(names_list "${others[@]}").
Submit your queue.cpp."
  else
    problem="Your submission is empty: it holds no file named queue.cpp. Submit your queue.cpp."
  fi
}

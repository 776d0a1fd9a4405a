#!/usr/bin/env bash
# The examples cannot go stale: examples/make_examples.sh, run with the built programs into
# a temporary folder, must write exactly the committed files of examples/, and every block
# of the README that is marked as an excerpt of one of them must show its lines as they
# stand there, in their order.
#   examples_test.sh QUILON QUILON_SCAN SOURCE_DIR
#
# A README excerpt is a fenced block right after a line "<!-- excerpt of examples/FILE -->".
# A line of the block that begins with a blank continues the line before it (long JSON
# lines are shown broken after a comma); "..." stands for lines left out.
set -euo pipefail
quilon=$1
scanner=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$source_dir/examples/make_examples.sh" "$quilon" "$scanner" "$work/examples" >/dev/null
status=0
while IFS= read -r written; do
  name=${written#"$work/"}
  if ! cmp -s "$written" "$source_dir/$name"; then
    echo "$name differs from what examples/make_examples.sh writes now; run it again:" >&2
    diff "$source_dir/$name" "$written" | head -n 10 >&2 || true
    status=1
  fi
done < <(find "$work/examples" -type f | sort)

# Checks one excerpt: its lines, continuations joined, must appear in the file in order.
check_excerpt() {
  local file=$1 excerpt=$2 line=$3
  if [ ! -f "$source_dir/$file" ]; then
    echo "README.md:$line: the excerpt names $file, which does not exist" >&2
    return 1
  fi
  awk -v excerpt="$excerpt" -v where="README.md:$line" -v file="$file" '
    BEGIN {
      n = 0
      while ((getline text < excerpt) > 0) {
        if (text ~ /^[ \t]/ && n > 0) { sub(/^[ \t]+/, "", text); wanted[n] = wanted[n] text }
        else if (text != "...") wanted[++n] = text
      }
      next_wanted = 1
    }
    next_wanted <= n && $0 == wanted[next_wanted] { ++next_wanted }
    END {
      if (next_wanted <= n) {
        print where ": this line of the excerpt is not in " file " (in that order):\n  " wanted[next_wanted] > "/dev/stderr"
        exit 1
      }
    }' "$source_dir/$file"
}

excerpts=0
line_number=0
pending=
in_block=0
while IFS= read -r text; do
  line_number=$((line_number + 1))
  if [ "$in_block" = 1 ]; then
    if [ "$text" = '```' ]; then
      in_block=0
      excerpts=$((excerpts + 1))
      check_excerpt "$pending" "$work/excerpt" "$block_line" || status=1
      pending=
    else
      printf '%s\n' "$text" >>"$work/excerpt"
    fi
    continue
  fi
  if [[ $text =~ ^\<!--\ excerpt\ of\ (examples/[^ ]+)\ --\>$ ]]; then
    pending=${BASH_REMATCH[1]}
    continue
  fi
  if [ -n "$pending" ]; then
    if [ "$text" != '```' ]; then
      echo "README.md:$line_number: an excerpt marker must stand right before its block" >&2
      status=1
      pending=
      continue
    fi
    in_block=1
    block_line=$line_number
    : >"$work/excerpt"
  fi
done <"$source_dir/README.md"
if [ "$excerpts" -eq 0 ]; then
  echo "README.md marks no excerpt of the examples" >&2
  status=1
fi
exit "$status"

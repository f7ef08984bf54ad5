#!/usr/bin/env bash
# Retrains the speech enhancer's network from nothing but this clone:
# installs what training needs, builds the tools, generates the data, dumps
# the features through the real enhancer, trains, fine-tunes, exports and
# evaluates. Writes data/enhancer/enhancer.zemd and feature_stats.tsv.
# Babble is drawn three times and music one and a half times as often as
# the other noise kinds (the hardest to tell from speech), and frames whose
# speech is 10 dB above their noise keep the whole speech mask.
#
# Usage: train-enhancer.sh [--out DIR] [--train-minutes M] [--data DIR]
#                          [--float-minutes F] [--qat-minutes Q]
#                          [--finetune-minutes R]
#   --out DIR            where the data and the training's work files go
#                        (default build/enhancer-training)
#   --train-minutes M    minutes of training audio to generate and use (60)
#   --data DIR           use an existing data root instead of generating one
#   --float-minutes etc. the training phases' wall-clock budgets (14, 3, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/enhancer-training
train_minutes=60
data=
phases=()
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --train-minutes) train_minutes=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --float-minutes|--qat-minutes|--finetune-minutes) phases+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --version) echo "train-enhancer.sh $(sed -n 's/^project(zelpra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"; exit 0 ;;
    *) echo "train-enhancer.sh: unknown option: $1" >&2; sed -n '9,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Training's own packages; the build's come from install-deps.sh.
packages=(python3-torch python3-numpy python3-scipy python3-matplotlib
          sox ffmpeg espeak-ng
          asterisk-core-sounds-en-g722 asterisk-core-sounds-it-g722
          asterisk-core-sounds-ru-g722 asterisk-moh-opsound-g722)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$root/scripts/install-deps.sh" --test

targets=(enhancer_features enhancer_model_gen)
[ -d "$root/tools/enhancer_eval" ] && targets+=(enhancer_eval)
"$root/scripts/build.sh" build -- "${targets[@]}"

# Two threads: the machines this runs on are shared.
export OMP_NUM_THREADS=2
python=/usr/bin/python3
if [ -z "$data" ]; then
  data=$out/data
  if [ ! -f "$data/READY" ]; then
    "$python" "$root/tools/enhancer_training/make_data.py" --out "$data" \
      --train-minutes "$train_minutes" --jobs 2
    touch "$data/READY"
  fi
fi

"$python" "$root/tools/enhancer_training/train_enhancer.py" \
  --data "$data" --bin "$root/build/bin" --work "$out/work" \
  --out "$root/data/enhancer" --train-minutes "$train_minutes" "${phases[@]}" \
  --weight babble=3 --weight music=1.5 --clean-frame-db 10

if [ -x "$root/build/bin/enhancer_eval" ] && [ -f "$data/eval/manifest.tsv" ]; then
  "$root/build/bin/enhancer_eval" --data "$data/eval/manifest.tsv" \
    --model "$root/data/enhancer/enhancer.zemd" --out "$out/eval.tsv" \
    --plot-data "$out/eval-curve.tsv"
fi

#!/bin/sh
# Trains the shipped learned model and reports its four-fold cross-validation.
#   training/train.sh DATA_DIR OUT_DIR [cv.py options]
# DATA_DIR holds train_cv0.3line .. train_cv3.3line; OUT_DIR receives the fold models,
# their held-out predictions, the figures (OUT_DIR/cv_summary.json, OUT_DIR/*/quilon_eval.txt)
# and the shipped model OUT_DIR/topology_model.txt, the ensemble of a cnn, a bigru and
# a bigru_long network (copy it to data/ to ship it).
# quilon-eval is taken from build/ (QUILON_EVAL overrides).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 DATA_DIR OUT_DIR [cv.py options]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
data=$1
out=$2
shift 2
eval_binary=${QUILON_EVAL:-$here/../build/tools/eval/quilon-eval}
mkdir -p "$out"
exec /usr/bin/python3 "$here/cv.py" "$data" "$out" --designs cnn,bigru,bigru_long --seeds 1 --ship ensemble \
    --grammar-weight 1 --workers 6 --threads 1 \
    --quilon-eval "$eval_binary" "$@"

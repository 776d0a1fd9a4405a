// quilon-eval: scores predicted topologies against labelled ones.
#include "eval/eval_run.h"

int main(int argc, char** argv) { return quilon::tools::run_tool(argc, argv, "quilon-eval", quilon::tools::eval_main); }

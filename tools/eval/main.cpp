// quilon-eval: scores predicted topologies against labelled ones.
#include "eval_command.h"
#include "quilon.h"

int main(int argc, char** argv) {
    quilon::set_invocation_name("quilon-eval");
    return quilon::tools::eval_command(argc, argv);
}

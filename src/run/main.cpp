// quilon: predicts the transmembrane helices of one protein sequence.
#include <csignal>

#include "text/fatal_stop.h"
#include "run/run_program.h"

int main(int argc, char** argv) {
    quilon::set_invocation_name(argc > 0 && argv[0] ? argv[0] : "");
    // A reader that goes away must end the run with the write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    quilon::console con;
    quilon::open_console(con);
    quilon::run_state state;
    quilon::run_program(con, argc, argv, state);
    return 0;
}

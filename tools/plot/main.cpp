// quilon-plot: draws the plot file of a quilon run as an SVG picture.
#include <string>
#include <vector>

#include "plot_run.h"
#include "quilon.h"

int main(int argc, char** argv) {
    const std::string program = "quilon-plot";
    quilon::set_invocation_name(program);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quilon::tools::plot_main(args, program, {});
}

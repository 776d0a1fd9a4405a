// quilon-plot: draws the plot file of a quilon run as an SVG picture.
#include "plot/plot_run.h"

int main(int argc, char** argv) { return quilon::tools::run_tool(argc, argv, "quilon-plot", quilon::tools::plot_main); }

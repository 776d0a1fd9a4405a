// The settings of one run: mode flags, the command-line option fields and the working
// values chosen by the program run.
#pragma once

#include <cstdint>
#include <string>

#include "quilon.h"

namespace quilon {

struct run_settings {
    bool interactive = false;
    bool html_output = false;

    bool seq_file_given = false;
    std::string seq_file_arg;
    bool matrix_file_given = false;
    std::string matrix_file_arg;
    bool report_file_given = false;
    std::string report_file_arg;
    bool aux_table_given = false;
    std::string aux_table_name;
    bool plot_file_given = false;
    std::string plot_file_name;
    bool min_len_given = false;
    std::int32_t min_len_arg = 0;
    bool max_len_given = false;
    std::int32_t max_len_arg = 0;

    std::string matrix_file_name;
    std::string seq_file_name;
    std::int32_t min_len = 0;
    std::int32_t max_len = 0;
    std::string report_file_name;
};

inline constexpr const char* default_seq_file = "quilon.in";
inline constexpr const char* default_report_file = "quilon.out";

}  // namespace quilon

// Matrix files written for one test, and a console whose output the test can read back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "text/text_file.h"
#include "support/run_binary.h"

namespace quilon::test {

// The lines of one section: tag line, the eight headers, "begin", the table lines, "end".
inline std::string section_text(const std::string& tag, int positions, int letters,
                                const std::string& alphabet, const std::vector<std::string>& table,
                                char separator = ',', int anchor = 1) {
    std::string text = tag + "\nmatrix\n" + std::to_string(positions) + "\n" + std::to_string(letters) +
                       "\nlabel1\nlabel2\n" + alphabet + "\n" + std::string(1, separator) + "\n" +
                       std::to_string(anchor) + "\nbegin\n";
    for (const std::string& line : table) text += line + "\n";
    return text + "end\n";
}

// A console reading nothing and writing its output and error streams to files.
struct captured_console {
    temp_dir dir;
    console con;
    int out_fd = -1;
    int err_fd = -1;
    int in_fd = -1;

    captured_console() {
        in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        out_fd = ::open((dir.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        err_fd = ::open((dir.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        open_console(con, in_fd, out_fd, err_fd);
    }
    ~captured_console() {
        ::close(in_fd);
        ::close(out_fd);
        ::close(err_fd);
    }
    captured_console(const captured_console&) = delete;
    captured_console& operator=(const captured_console&) = delete;

    std::string output() const { return read_file(dir.path / "out"); }
};

// One matrix file in a directory of its own.
struct matrix_file {
    temp_dir dir;
    std::string name;
    explicit matrix_file(const std::string& content) : name((dir.path / "m.tab").string()) {
        write_file(name, content);
    }
};

}  // namespace quilon::test

// The command line of quilon-serve and the fields of a request.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "predictions.h"
#include "request_fields.h"
#include "serve_options.h"

namespace quilon::serve::test {
namespace {

// An empty command line must parse without error. The loopback address matters most here: with
// another default, a server started without options could be reached from the network.
TEST(ServeOptions, DefaultsListenOnThisMachineOnly) {
    const serve_option_parse parsed = parse_serve_options({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.bind_address, "127.0.0.1");
    EXPECT_EQ(parsed.options.port, 8080);
    EXPECT_EQ(parsed.options.limits.most_request_bytes, 10U * 1024 * 1024);
    EXPECT_EQ(parsed.options.limits.most_entries, 10000U);
}

// Mixes the forms an option can take: a long name with '=', a long name with its value as the next
// argument, and short names. The numbers all differ from one another, so a value stored in the
// wrong field would show.
TEST(ServeOptions, TakesEveryOption) {
    const serve_option_parse parsed =
        parse_serve_options({"--port=9000", "-b", "::1", "-t", "3", "--queue", "7", "--max-request-bytes", "5000",
                             "--max-entries", "20", "--max-page-entries=2", "--max-residues", "300", "--max-page-residues",
                             "900", "--request-timeout", "9", "--idle-timeout", "4", "-m", "m.tab", "--signal-model", "s.tab"});
    ASSERT_EQ(parsed.error, "");
    const serve_options& o = parsed.options;
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.bind_address, "::1");
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.queue, 7);
    EXPECT_EQ(o.limits.most_request_bytes, 5000U);
    EXPECT_EQ(o.limits.most_entries, 20U);
    EXPECT_EQ(o.limits.most_page_entries, 2U);
    EXPECT_EQ(o.limits.most_residues, 300U);
    EXPECT_EQ(o.limits.most_page_residues, 900U);
    EXPECT_EQ(o.limits.request_seconds, 9);
    EXPECT_EQ(o.limits.idle_seconds, 4);
    // A flag records that a matrix was named on the command line, apart from the file name itself.
    EXPECT_TRUE(o.matrix_given);
    EXPECT_EQ(o.matrix_file, "m.tab");
    EXPECT_EQ(o.signal_model_file, "s.tab");
}

// The arguments of one command line and the exact error they must give.
struct refused_line {
    std::vector<std::string> args;
    std::string error;
};

class RefusedServeLine : public testing::TestWithParam<refused_line> {};

TEST_P(RefusedServeLine, NamesTheProblem) { EXPECT_EQ(parse_serve_options(GetParam().args).error, GetParam().error); }

// The port is tried just outside both ends of its range. "-1" must be read as the value of --port
// and not as another option, and "--bind=" counts as an empty address, not as a missing argument.
INSTANTIATE_TEST_SUITE_P(
    Serve, RefusedServeLine,
    testing::Values(refused_line{{"--port", "65536"}, "option '--port' needs a whole number from 0 to 65535"},
                    refused_line{{"--port", "-1"}, "option '--port' needs a whole number from 0 to 65535"},
                    refused_line{{"--threads", "x"}, "option '--threads' needs a whole number from 0 to 1024"},
                    refused_line{{"--max-entries", "0"}, "option '--max-entries' needs a whole number from 1 to 1000000000"},
                    refused_line{{"--request-timeout", "0"}, "option '--request-timeout' needs a whole number from 1 to 3600"},
                    refused_line{{"--bind="}, "option '--bind' needs an address"},
                    refused_line{{"proteins.fasta"}, "unexpected argument 'proteins.fasta'"}),
    [](const testing::TestParamInfo<refused_line>& info) {
        // Test names may hold letters, digits and underscores, so other characters are replaced.
        // The index in front keeps names apart that would become equal: the second case is
        // "1__port_1". The cast is needed because isalnum is undefined for negative char values.
        std::string name = std::to_string(info.index);
        for (const std::string& arg : info.param.args)
            for (char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(RequestFields, DecodesUrlEncodedForms) {
    request_fields fields;
    // One string covers the rules: '+' is a blank, %3E is '>' and %0A a line end; the empty part
    // between two '&' is passed over; a name without '=' has an empty value. "%zz" has no hex
    // digits and "%4" is cut short, so both stay as they are.
    add_url_encoded(fields, "sequence=%3Ea%0AMKV+LL&min_len=20&&flag&min_len=30&bad=%zz%4");
    EXPECT_EQ(fields["sequence"], ">a\nMKV LL");
    EXPECT_EQ(fields["min_len"], "20") << "the first of repeated fields counts";
    EXPECT_EQ(fields["flag"], "");
    EXPECT_EQ(fields["bad"], "%zz%4");
}

// A raw body may be a form or bare sequence text, and a wrong guess would lose the input. A FASTA
// header that contains "sequence=" must stay text, and "sequences=" shows that the field name has
// to match in full.
TEST(RequestFields, TellsAFormFromSequenceText) {
    EXPECT_TRUE(looks_url_encoded("sequence=MKV"));
    EXPECT_TRUE(looks_url_encoded("format=tsv&sequence=MKV"));
    EXPECT_FALSE(looks_url_encoded(">sp|P1|X sequence=1\nMKV"));
    EXPECT_FALSE(looks_url_encoded("MKVLLA"));
    EXPECT_FALSE(looks_url_encoded("sequences=MKV"));
}

TEST(RequestFields, JoinsPastedTextAndFile) {
    // The pasted text has no line end, so one is put in before the file. Without it the residues
    // and the next header would run together as "MK>b". Text with nothing to join is left
    // unchanged.
    EXPECT_EQ(sequence_text({{"sequence", ">a\nMK"}, {"file", ">b\nLL\n"}}), ">a\nMK\n>b\nLL\n");
    EXPECT_EQ(sequence_text({{"file", ">b\nLL\n"}}), ">b\nLL\n");
    EXPECT_EQ(sequence_text({{"sequence", ">a\nMK\n"}, {"file", ""}}), ">a\nMK\n");
}

// The methods come in order of preference, and the flag tells whether the matrix method can search
// signal peptides. The two servers differ in both, so the tests below can tell which of them
// decides.
const offered_choices matrix_only{{matrix_method}, true};
const offered_choices both_methods{{learned_method, matrix_method}, false};

TEST(RequestFields, ReadsTheSettings) {
    const settings_reading defaults = read_settings({}, matrix_only);
    EXPECT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.settings.min_len, 17);
    EXPECT_EQ(defaults.settings.max_len, 35);
    EXPECT_FALSE(defaults.settings.signal_peptides);
    EXPECT_EQ(defaults.settings.method, "matrix");
    // 11 and 40 are the ends of the allowed range and must be accepted. "on" is what a browser
    // sends for a ticked checkbox without a value of its own.
    const settings_reading given =
        read_settings({{"min_len", "11"}, {"max_len", "40"}, {"signal_peptides", "on"}, {"method", "matrix"}}, matrix_only);
    EXPECT_EQ(given.error, "");
    EXPECT_EQ(given.settings.min_len, 11);
    EXPECT_EQ(given.settings.max_len, 40);
    EXPECT_TRUE(given.settings.signal_peptides);
    EXPECT_EQ(read_settings({{"min_len", ""}, {"signal_peptides", ""}}, both_methods).error, "")
        << "empty fields count as absent";
    // Equal bounds are allowed; an error is due when min_len is above max_len.
    EXPECT_EQ(read_settings({{"min_len", "25"}, {"max_len", "25"}}, matrix_only).error, "");
}

TEST(RequestFields, TakesTheFirstMethodOfferedByDefault) {
    EXPECT_EQ(read_settings({}, both_methods).settings.method, "learned");
    EXPECT_EQ(read_settings({{"method", "matrix"}}, both_methods).settings.method, "matrix");
    // A method this server does not offer gets the same error as a name that does not exist.
    EXPECT_EQ(read_settings({{"method", "learned"}}, matrix_only).error, "unknown method 'learned'");
    EXPECT_TRUE(read_settings({{"probabilities", "1"}}, both_methods).settings.probabilities);
    EXPECT_EQ(read_settings({{"probabilities", "x"}}, both_methods).error, "probabilities must be 1 or 0");
    EXPECT_EQ(read_settings({{"signal_peptides", "1"}}, both_methods).error, "")
        << "the learned model finds signal peptides without the matrix method's file";
    // The same server that just accepted signal peptides refuses them here, because the choice of
    // the matrix method now calls for the file it lacks.
    EXPECT_EQ(read_settings({{"signal_peptides", "1"}, {"method", "matrix"}}, both_methods).error,
              "signal peptides cannot be searched: the server has no signal-peptide file");
}

}  // namespace
}  // namespace quilon::serve::test

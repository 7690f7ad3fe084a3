// Reading a 1 MiB array of records: our one-pass reader against Boost.JSON's parse + value_to.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/value_to.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace bench {

enum class EntryKind { file, folder, link };
// Describes the enumerators to generic code. Their order matters too: document() casts 0, 1 and 2
// to file, folder and link.
BOOST_DESCRIBE_ENUM(EntryKind, file, folder, link)

struct Owner {
    std::string name;
    std::uint32_t uid = 0;
};
BOOST_DESCRIBE_STRUCT(Owner, (), (name, uid))

struct Entry {
    std::string id;
    std::string path;
    std::uint64_t size = 0;
    std::int32_t delta = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::vector<Owner> owners;
    EntryKind kind = EntryKind::file;
    double score = 0;
    bool hidden = false;
};
// A member missing from this list is invisible to code that works from the description. A new
// field also needs a line in the handwritten conversion and a value in document().
BOOST_DESCRIBE_STRUCT(Entry, (), (id, path, size, delta, note, tags, owners, kind, score, hidden))

// Boost.JSON conversions written by hand, as a module would without our reader.
Owner tag_invoke(boost::json::value_to_tag<Owner>, const boost::json::value& v) {
    const auto& o = v.as_object();
    return Owner{boost::json::value_to<std::string>(o.at("name")),
                 boost::json::value_to<std::uint32_t>(o.at("uid"))};
}

// Matches exact, case-sensitive names; anything else throws out of the enclosing value_to call.
EntryKind tag_invoke(boost::json::value_to_tag<EntryKind>, const boost::json::value& v) {
    const auto& s = v.as_string();
    if (s == "file") return EntryKind::file;
    if (s == "folder") return EntryKind::folder;
    if (s == "link") return EntryKind::link;
    throw std::invalid_argument("unknown kind");
}

// Found through the argument's namespace, as are the Owner and EntryKind overloads that the nested
// value_to calls reach. A missing key makes at() throw, except for note; extra keys are ignored.
Entry tag_invoke(boost::json::value_to_tag<Entry>, const boost::json::value& v) {
    const auto& o = v.as_object();
    Entry e;
    e.id = boost::json::value_to<std::string>(o.at("id"));
    e.path = boost::json::value_to<std::string>(o.at("path"));
    e.size = boost::json::value_to<std::uint64_t>(o.at("size"));
    e.delta = boost::json::value_to<std::int32_t>(o.at("delta"));
    // An absent key and an explicit null both leave note empty.
    if (const auto* n = o.if_contains("note"); n && !n->is_null())
        e.note = boost::json::value_to<std::string>(*n);
    e.tags = boost::json::value_to<std::vector<std::string>>(o.at("tags"));
    e.owners = boost::json::value_to<std::vector<Owner>>(o.at("owners"));
    e.kind = boost::json::value_to<EntryKind>(o.at("kind"));
    e.score = boost::json::value_to<double>(o.at("score"));
    e.hidden = o.at("hidden").as_bool();
    return e;
}

// Builds the text once, from values computed from i alone, so the benchmarks share the same input.
// Entries are added until their serialized sizes, plus one byte each for a separator, reach
// 1048576.
const std::string& document() {
    static const std::string text = [] {
        std::vector<Entry> entries;
        std::size_t bytes = 0;
        for (std::uint32_t i = 0; bytes < (1u << 20); ++i) {
            Entry e;
            e.id = "entry-" + std::to_string(i);
            // Every fifth path contains a literal backslash followed by u00e9, not the accented
            // letter, so the writer has to escape the backslash. Entry 100 lands in module_3.
            e.path = "/home/user/projects/quorv/src/module_" + std::to_string(i % 97) + "/file_" +
                     std::to_string(i) + (i % 5 == 0 ? ".c\\u00e9pp" : ".cpp");
            e.size = std::uint64_t{i} * 7919u;
            // Converted to signed before subtracting, since unsigned arithmetic would wrap: i = 3
            // gives -497, and the range is -500 to 499.
            e.delta = static_cast<std::int32_t>(i % 1000) - 500;
            // One entry in three has a note, and its quotation marks need escaping in JSON.
            if (i % 3 == 0) e.note = "reviewed by \"ops\" on day " + std::to_string(i % 31);
            // Gives zero to three tags: i = 6 yields tag0 and tag1, i = 8 an empty array.
            for (std::uint32_t t = 0; t < i % 4; ++t) e.tags.push_back("tag" + std::to_string(t));
            e.owners.push_back(Owner{"user" + std::to_string(i % 13), 1000 + i % 13});
            e.kind = static_cast<EntryKind>(i % 3);
            // Division by seven mostly gives fractions without a short decimal form, so number
            // conversion gets long digits to handle.
            e.score = static_cast<double>(i) / 7.0;
            e.hidden = i % 11 == 0;
            bytes += quorv::records::to_json(e).size() + 1;
            entries.push_back(std::move(e));
        }
        return quorv::records::to_json(entries);
    }();
    return text;
}

void BM_RecordsFromJson(benchmark::State& state) {
    // Fetched before the loop so that building the text is never timed.
    const std::string& text = document();
    for (auto _ : state) {
        auto r = quorv::records::from_json<std::vector<Entry>>(text);
        if (!r.ok()) state.SkipWithError(r.message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordsFromJson)->Unit(benchmark::kMillisecond);

void BM_BoostParseValueTo(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // Both stages are timed, the value tree and then the conversion, along with freeing the
        // results at the end of each pass.
        auto v = boost::json::parse(text);
        auto entries = boost::json::value_to<std::vector<Entry>>(v);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BoostParseValueTo)->Unit(benchmark::kMillisecond);

void BM_RecordsToJson(benchmark::State& state) {
    // Parsed once outside the loop, leaving only the writing to be measured.
    const auto entries = quorv::records::from_json<std::vector<Entry>>(document()).value();
    for (auto _ : state) {
        std::string out = quorv::records::to_json(entries);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_RecordsToJson)->Unit(benchmark::kMillisecond);

// Prints bytes per second of both readers and their ratio after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Single runs and the mean pass; other aggregates, such as the median or deviation,
            // would otherwise overwrite the stored rate.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            // The adjusted time is per iteration in the benchmark's own unit, so this divisor
            // depends on both readers being registered with kMillisecond. At 2 ms, 1048576 bytes
            // would give about 524 MB/s.
            const double seconds = run.GetAdjustedRealTime() / 1e3;  // milliseconds
            const double rate = seconds > 0 ? static_cast<double>(document().size()) / seconds : 0;
            // The writer benchmark is named RecordsToJson and matches neither test, so it leaves
            // both rates alone.
            if (run.benchmark_name().find("RecordsFromJson") != std::string::npos) ours_ = rate;
            if (run.benchmark_name().find("BoostParseValueTo") != std::string::npos) boost_ = rate;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A rate stays 0 when its benchmark did not run, for instance because of a filter, and
        // then no ratio is printed. Above 1 means the records reader is faster.
        if (ours_ > 0 && boost_ > 0)
            std::printf("\nrecords reader %.1f MB/s, Boost.JSON parse+value_to %.1f MB/s, ratio %.2f\n",
                        ours_ / 1e6, boost_ / 1e6, ours_ / boost_);
    }

  private:
    double ours_ = 0;
    double boost_ = 0;
};

}  // namespace bench

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv before anything runs.
    benchmark::Initialize(&argc, argv);
    // This first call builds the document, ahead of all benchmarks.
    std::printf("document: %zu bytes\n", bench::document().size());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

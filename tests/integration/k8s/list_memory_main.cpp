// The pod list alone in a process of its own, for list_memory_test: opens the cluster of a
// kubeconfig file, lists every pod and writes the rows as k8s_pods does, then
// prints one JSON line: the rows, the answer's size (read again afterwards, whole), and the
// process's resident memory before the list, at its peak and after it.
//
//   k8s_list_memory KUBECONFIG CONTEXT
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "k8s/browse.hpp"
#include "k8s/open_client.hpp"

namespace {

namespace asio = boost::asio;

// A "VmRSS"/"VmHWM" line of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

}  // namespace

int main(int argc, char** argv) try {
    using namespace quorv;
    if (argc != 3) return 2;
    std::ifstream in(argv[1]);
    std::string kubeconfig((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    asio::io_context io;
    auto run = [&]() -> asio::awaitable<int> {
        Result<k8s::OpenCluster> open = co_await k8s::open_kube_client(kubeconfig, argv[2], nullptr);
        if (!open) {
            std::fprintf(stderr, "open: %s\n", open.message().c_str());
            co_return 1;
        }
        const long before = status_kib("VmRSS");
        std::size_t rows = 0;
        std::size_t reply = 0;
        {
            Result<std::vector<k8s::PodRow>> pods = co_await k8s::list_pods(*open->client, std::nullopt);
            if (!pods) {
                std::fprintf(stderr, "pods: %s\n", pods.message().c_str());
                co_return 1;
            }
            rows = pods->size();
            Result<std::string> written = k8s::rows_json(std::move(pods).value());
            if (!written) co_return 1;
            reply = written->size();
        }
        const long peak = status_kib("VmHWM");
        const long after = status_kib("VmRSS");
        Result<std::string> answer = co_await open->client->get_text("/api/v1/pods");
        if (!answer) {
            std::fprintf(stderr, "answer: %s\n", answer.message().c_str());
            co_return 1;
        }
        std::printf(R"({"rows":%zu,"reply":%zu,"answer":%zu,"before_kib":%ld,"peak_kib":%ld,"after_kib":%ld})"
                    "\n",
                    rows, reply, answer->size(), before, peak, after);
        co_return 0;
    };
    auto done = asio::co_spawn(io, run(), asio::use_future);
    io.run();
    return done.get();
} catch (const std::exception& e) {
    std::fprintf(stderr, "list: %s\n", e.what());
    return 1;
}

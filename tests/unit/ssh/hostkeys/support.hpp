// What the host-key tests share: the process's log captured, a real TablePrompter over its own
// tables whose announcer records every event, and a scripted user who answers host-key
// questions as they are announced.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../logging/capture_sink.hpp"
#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"

namespace quorv::ssh::hostkeys::test {

using namespace std::chrono_literals;

// Every log line of the process from info up (the checks log on runtime workers, so a
// per-thread subscriber would miss them). Installed once per test process.
class ProcessLog {
  public:
    static ProcessLog& get() {
        static ProcessLog log;
        return log;
    }
    void clear() {
        std::lock_guard lock(lines_->mutex);
        lines_->lines.clear();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(lines_->mutex);
        return lines_->lines;
    }
    // How many lines hold `text`.
    std::size_t count(std::string_view text) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

  private:
    ProcessLog() : lines_(std::make_shared<quorv::test::CapturedLines>()) {
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("info"), false,
                               std::make_unique<quorv::test::CaptureSink>(lines_));
        logging::install_global(subscriber);
    }
    std::shared_ptr<quorv::test::CapturedLines> lines_;
};

struct SentEvent {
    std::string window;
    std::string event;
    std::string payload;
};

// The front end as the prompter and the checks see it: records events; answers host-key
// questions with the scripted answer the moment they are shown (none: leaves them open).
class FakeFrontEnd {
  public:
    explicit FakeFrontEnd(prompts::Prompts& tables) : tables_(tables) {}

    prompts::Announcer announcer() {
        return [this](std::string_view window, std::string_view event, std::string payload) -> Status {
            std::optional<bool> answer;
            {
                std::lock_guard lock(mutex_);
                if (fail_event_ == event) return make_error("The window is gone.");
                sent_.push_back({std::string(window), std::string(event), payload});
                answer = host_key_answer_;
            }
            if (event == "ssh-hostkey-prompt" && answer) {
                auto id = boost::json::parse(payload).as_object().at("promptId").as_string();
                prompts::answer_host_key_prompt(tables_, id, *answer);
            }
            return ok_status();
        };
    }
    void answer_host_keys_with(std::optional<bool> answer) {
        std::lock_guard lock(mutex_);
        host_key_answer_ = answer;
    }
    void fail_event(std::string event) {
        std::lock_guard lock(mutex_);
        fail_event_ = std::move(event);
    }
    std::vector<SentEvent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<SentEvent> sent(std::string_view event) const {
        std::vector<SentEvent> out;
        for (auto& e : sent()) {
            if (e.event == event) out.push_back(e);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    bool wait_for(std::string_view event, std::size_t n) const {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (sent(event).size() < n) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

  private:
    prompts::Prompts& tables_;
    mutable std::mutex mutex_;
    std::vector<SentEvent> sent_;
    std::optional<bool> host_key_answer_;
    std::string fail_event_;
};

}  // namespace quorv::ssh::hostkeys::test

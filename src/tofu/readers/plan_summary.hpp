// The summary of a saved plan, read from the JSON that "show -json .quorv-plan" prints: which
// resources the plan creates, changes, replaces, deletes or reads, which of their top-level
// attributes change, which outputs change, and whether anything changes at all. Lenient: only text
// that is not one JSON value fails.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::tofu {

enum class PlanAction { create, update, delete_, replace, read, noOp };
BOOST_DESCRIBE_ENUM(PlanAction, create, update, delete_, replace, read, noOp)

struct AttributeChange {
    std::string attribute;
    boost::json::value oldValue;  // null when absent
    boost::json::value newValue;  // null when absent
    bool sensitive = false;
    bool operator==(const AttributeChange&) const = default;
};
BOOST_DESCRIBE_STRUCT(AttributeChange, (), (attribute, oldValue, newValue, sensitive))

struct PlanChange {
    std::string address;
    std::string resourceType;
    std::string name;
    std::string provider;
    PlanAction action = PlanAction::noOp;
    std::vector<AttributeChange> attributeChanges;
    bool operator==(const PlanChange&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlanChange, (), (address, resourceType, name, provider, action, attributeChanges))

struct OutputChange {
    std::string name;
    PlanAction action = PlanAction::noOp;
    bool operator==(const OutputChange&) const = default;
};
BOOST_DESCRIBE_STRUCT(OutputChange, (), (name, action))

struct PlanSummary {
    std::vector<PlanChange> resourceChanges;
    std::vector<OutputChange> outputChanges;
    bool hasChanges = false;
    bool operator==(const PlanSummary&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlanSummary, (), (resourceChanges, outputChanges, hasChanges))

// The action an "actions" array stands for (null or not an array: noOp).
PlanAction plan_action_from_actions(const boost::json::value* actions);

// The summary, or "Failed to parse plan JSON: {}" with the JSON reader's message.
Result<PlanSummary> parse_plan_json(std::string_view text);

// Equality of two JSON values as the plan compares them: 1 and 1.0 differ, objects compare by
// their members whatever their order.
bool same_json(const boost::json::value& a, const boost::json::value& b);

}  // namespace quorv::tofu

template <>
struct quorv::records::record_traits<quorv::tofu::PlanAction> {
    static constexpr std::string_view names[] = {"create", "update", "delete", "replace", "read", "noOp"};
};

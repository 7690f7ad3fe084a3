/*
 * Condenses a plan's JSON into resource and output changes. Each resource entry passes through the
 * action reader and, for its attributes, a comparison of the values before and after, which rests
 * on a recursive JSON equality. Members that are missing or of another type fall back to empty
 * values or noOp, so past the initial parse nothing makes the read fail.
 */
#include "tofu/readers/plan_summary.hpp"

#include <boost/json/object.hpp>

#include <set>

#include "tofu/readers/json_text.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

// true anywhere inside `v`.
bool holds_true(const json::value& v) {
    // Sensitivity marks can be nested like the value they describe, so one true at any depth marks
    // the whole attribute: {"k": true} does, {} and {"k": false} do not.
    if (v.is_bool()) return v.get_bool();
    if (const json::array* a = v.if_array()) {
        for (const json::value& e : *a)
            if (holds_true(e)) return true;
    }
    if (const json::object* o = v.if_object()) {
        for (const auto& m : *o)
            if (holds_true(m.value())) return true;
    }
    return false;
}

const json::object* object_member(const json::value& v, std::string_view key) {
    const json::value* m = member(v, key);
    return m == nullptr ? nullptr : m->if_object();
}

bool flags(const json::object* sensitive, const std::string& name) {
    if (sensitive == nullptr) return false;
    const json::value* v = sensitive->if_contains(name);
    return v != nullptr && holds_true(*v);
}

// Compares the two sides by top-level attribute. Before {"a":1,"b":2} and after
// {"a":1,"b":3,"c":4} give b from 2 to 3 and c from null to 4. A side that is null, as "before" is
// for a new resource, counts as having no attributes, so all those of the other side are listed.
std::vector<AttributeChange> attribute_changes(const json::value& change) {
    const json::object* before = object_member(change, "before");
    const json::object* after = object_member(change, "after");
    const json::object* before_sensitive = object_member(change, "before_sensitive");
    const json::object* after_sensitive = object_member(change, "after_sensitive");
    // The set joins the names of both sides without duplicates and fixes the order of the result.
    std::set<std::string> names;
    for (const json::object* side : {before, after})
        if (side != nullptr)
            for (const auto& m : *side) names.emplace(m.key());
    std::vector<AttributeChange> changes;
    for (const std::string& name : names) {
        const json::value* old_value = before != nullptr ? before->if_contains(name) : nullptr;
        const json::value* new_value = after != nullptr ? after->if_contains(name) : nullptr;
        // Both sides must hold the name to be equal: an attribute that is null on one side and
        // absent on the other is still listed, with both values null.
        if (old_value != nullptr && new_value != nullptr && same_json(*old_value, *new_value)) continue;
        AttributeChange c;
        c.attribute = name;
        if (old_value != nullptr) c.oldValue = *old_value;
        if (new_value != nullptr) c.newValue = *new_value;
        // A mark on either side is enough, since the record carries both the old and the new
        // value.
        c.sensitive = flags(before_sensitive, name) || flags(after_sensitive, name);
        changes.push_back(std::move(c));
    }
    return changes;
}

bool is_integer(const json::value& v) {
    return v.is_int64() || v.is_uint64();
}

}  // namespace

bool same_json(const json::value& a, const json::value& b) {
    // Numbers come before the kind test because the same integer may be stored as signed or
    // unsigned, which are different kinds.
    if (a.is_number() && b.is_number()) {
        if (is_integer(a) != is_integer(b)) return false;
        if (a.is_double()) return a.get_double() == b.get_double();
        if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
        if (a.is_uint64() && b.is_uint64()) return a.get_uint64() == b.get_uint64();
        const json::value& s = a.is_int64() ? a : b;
        const json::value& u = a.is_int64() ? b : a;
        // The sign is tested before the cast; otherwise -1 would become the largest unsigned value
        // and could equal it.
        return s.get_int64() >= 0 && static_cast<std::uint64_t>(s.get_int64()) == u.get_uint64();
    }
    if (a.kind() != b.kind()) return false;
    if (const json::array* x = a.if_array()) {
        const json::array& y = b.get_array();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!same_json((*x)[i], y[i])) return false;
        return true;
    }
    if (const json::object* x = a.if_object()) {
        const json::object& y = b.get_object();
        // Keys are unique within an object, so equal sizes and every member of one found in the
        // other prove equality without a second pass.
        if (x->size() != y.size()) return false;
        for (const auto& m : *x) {
            const json::value* other = y.if_contains(m.key());
            if (other == nullptr || !same_json(m.value(), *other)) return false;
        }
        return true;
    }
    // Only null, booleans and strings get here.
    return a == b;
}

PlanAction plan_action_from_actions(const json::value* actions) {
    if (actions == nullptr || !actions->is_array()) return PlanAction::noOp;
    std::vector<std::string_view> words;
    // Entries that are not texts are dropped before counting, so ["create", 1] reads as create.
    for (const json::value& e : actions->get_array())
        if (e.is_string()) words.emplace_back(e.get_string());
    if (words.empty()) return PlanAction::noOp;
    if (words.size() == 1) {
        const std::string_view w = words.front();
        if (w == "create") return PlanAction::create;
        if (w == "update") return PlanAction::update;
        if (w == "delete") return PlanAction::delete_;
        if (w == "read") return PlanAction::read;
        if (w == "no-op") return PlanAction::noOp;
        // An unknown word counts as an update, so an action this reader does not know still shows
        // up as a change.
        return PlanAction::update;
    }
    // Replacement is printed as a pair, in either order depending on whether the old object is
    // deleted first.
    if (words.size() == 2 &&
        ((words[0] == "delete" && words[1] == "create") || (words[0] == "create" && words[1] == "delete")))
        return PlanAction::replace;
    return PlanAction::update;
}

Result<PlanSummary> parse_plan_json(std::string_view text) {
    auto parsed = parse_tool_json(text);
    if (!parsed) return make_error(Errc::invalid_argument, "Failed to parse plan JSON: " + parsed.message());
    const json::value& root = *parsed;
    PlanSummary summary;
    const json::value* changes = member(root, "resource_changes");
    if (changes != nullptr && changes->is_array()) {
        for (const json::value& e : changes->get_array()) {
            PlanChange c;
            c.address = text_member(e, "address");
            c.resourceType = text_member(e, "type");
            c.name = text_member(e, "name");
            c.provider = text_member(e, "provider_name");
            // Without a "change" member the entry keeps its default noOp action and no attributes.
            if (const json::value* change = member(e, "change")) {
                c.action = plan_action_from_actions(member(*change, "actions"));
                c.attributeChanges = attribute_changes(*change);
            }
            // Any action but noOp sets the flag, read included; noOp entries are still listed, in
            // printed order.
            if (c.action != PlanAction::noOp) summary.hasChanges = true;
            summary.resourceChanges.push_back(std::move(c));
        }
    }
    if (const json::object* outputs = object_member(root, "output_changes")) {
        // Outputs are listed in byte order of their names, unlike resources.
        std::set<std::string> names;
        for (const auto& m : *outputs) names.emplace(m.key());
        for (const std::string& name : names)
            summary.outputChanges.push_back(
                {name, plan_action_from_actions(member(outputs->at(name), "actions"))});
    }
    return summary;
}

}  // namespace quorv::tofu

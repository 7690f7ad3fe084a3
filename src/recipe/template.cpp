#include "recipe/template.hpp"

namespace quorv::recipe {

namespace {

// The template, cut where the id and the name go: before, id, middle, id, before the name, name, after.
constexpr std::string_view kBeforeId =
    "#!/usr/bin/env bash\n"
    "#\n"
    "# A Quorv recipe. Still an ordinary bash script: `bash ";
constexpr std::string_view kBetweenIds =
    ".sh` runs it,\n"
    "# and shellcheck reads it. Quorv only needs the header block below.\n"
    "#\n"
    "#   id        lowercase letters, digits and hyphens. Becomes the filename.\n"
    "#   danger    benign, mutating, sensitive or destructive.\n"
    "#             Quorv analyses the script as well and tells the user when\n"
    "#             a recipe claims less than it does, so state the truth.\n"
    "#   targets   which systems you wrote this for. Advisory, nothing enforces it.\n"
    "#   param     NAME | label shown in the form | default value\n"
    "#             Arrives as an environment variable. No default means the\n"
    "#             user must fill it in before the recipe can run.\n"
    "#\n"
    "# Delete the lines you do not need, including these.\n"
    "#\n"
    "# @quorv-recipe\n"
    "# id: ";
constexpr std::string_view kBeforeName =
    "\n"
    "# name: ";
constexpr std::string_view kAfterName =
    "\n"
    "# description: What this does, in one line.\n"
    "# version: 0.1.0\n"
    "# author: \n"
    "# tags: \n"
    "# targets: debian, ubuntu\n"
    "# danger: mutating\n"
    "# param: EXAMPLE | An example parameter | default-value\n"
    "# @end\n"
    "\n"
    "# The whole recipe is sent as one heredoc through `bash -s`, so this\n"
    "# line means a failure anywhere stops everything after it.\n"
    "set -euo pipefail\n"
    "\n"
    "# There is no stdin, so a recipe cannot prompt. Ask via `param` instead.\n"
    "echo \"Example is: $EXAMPLE\"\n";

}  // namespace

std::string recipe_template(std::string_view id, std::string_view name) {
    std::string text;
    text.reserve(kBeforeId.size() + kBetweenIds.size() + kBeforeName.size() + kAfterName.size() +
                 2 * id.size() + name.size());
    text.append(kBeforeId)
        .append(id)
        .append(kBetweenIds)
        .append(id)
        .append(kBeforeName)
        .append(name)
        .append(kAfterName);
    return text;
}

}  // namespace quorv::recipe

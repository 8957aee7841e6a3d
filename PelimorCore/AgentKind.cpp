/*
 * Maps each AgentKind to its raw text and display name through two lookup tables, maps raw text
 * back to a kind, and tells which agents get hook configuration. The JSON conversions are built on
 * the raw-value table. A stored agent list therefore reads back only while every stored text still
 * appears in that table, so renaming an entry there breaks reading data written earlier.
 */
#include "PelimorCore/AgentKind.h"

#include "PelimorCore/util/RawValue.h"

#include <nlohmann/json.hpp>
#include <string>

namespace pelimor {
namespace {


// One entry per enumerator. continueCLI is stored as "continue", so the text can differ from the
// enumerator name. Raw texts must stay distinct for the reverse lookup to give a single kind.
constexpr std::pair<AgentKind, std::string_view> rawValues[] = {
    {AgentKind::claude, "claude"},     {AgentKind::codex, "codex"},         {AgentKind::gemini, "gemini"},
    {AgentKind::cursor, "cursor"},     {AgentKind::copilot, "copilot"},     {AgentKind::aider, "aider"},
    {AgentKind::opencode, "opencode"}, {AgentKind::qwen, "qwen"},           {AgentKind::amp, "amp"},
    {AgentKind::droid, "droid"},       {AgentKind::goose, "goose"},         {AgentKind::crush, "crush"},
    {AgentKind::kimi, "kimi"},         {AgentKind::auggie, "auggie"},       {AgentKind::grok, "grok"},
    {AgentKind::continueCLI, "continue"}, {AgentKind::openhands, "openhands"}, {AgentKind::kilo, "kilo"},
    {AgentKind::devin, "devin"},       {AgentKind::cline, "cline"},         {AgentKind::antigravity, "antigravity"},
    {AgentKind::other, "other"},
};

// Display names are only shown to people and are never parsed back. The other kind shows as
// "Agent".
constexpr std::pair<AgentKind, std::string_view> displayNames[] = {
    {AgentKind::claude, "Claude Code"},   {AgentKind::codex, "Codex"},          {AgentKind::gemini, "Gemini CLI"},
    {AgentKind::cursor, "Cursor"},        {AgentKind::copilot, "Copilot CLI"},  {AgentKind::aider, "Aider"},
    {AgentKind::opencode, "OpenCode"},    {AgentKind::qwen, "Qwen Code"},       {AgentKind::amp, "Amp"},
    {AgentKind::droid, "Factory Droid"},  {AgentKind::goose, "Goose"},          {AgentKind::crush, "Crush"},
    {AgentKind::kimi, "Kimi CLI"},        {AgentKind::auggie, "Auggie"},        {AgentKind::grok, "Grok CLI"},
    {AgentKind::continueCLI, "Continue CLI"}, {AgentKind::openhands, "OpenHands"}, {AgentKind::kilo, "Kilo Code"},
    {AgentKind::devin, "Devin CLI"},      {AgentKind::cline, "Cline"},          {AgentKind::antigravity, "Antigravity"},
    {AgentKind::other, "Agent"},
};

} // namespace

std::string_view rawValue(AgentKind kind) { return rawValueIn(rawValues, kind); }

// Runs the same raw-value table in reverse, so a text is valid exactly when some entry above
// spells it.
std::optional<AgentKind> agentKindFromRawValue(std::string_view raw) { return fromRawValueIn(rawValues, raw); }

std::string_view displayName(AgentKind kind) { return rawValueIn(displayNames, kind); }

bool hasHooks(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude:
    case AgentKind::codex:
    case AgentKind::gemini:
    case AgentKind::cursor:
    case AgentKind::copilot:
    case AgentKind::qwen:
    case AgentKind::droid:
    case AgentKind::antigravity:
        return true;
    default:
        return false;
    }
}

void to_json(nlohmann::json &json, AgentKind kind) { json = std::string(rawValue(kind)); }

// get<std::string>() throws by itself when the JSON value is not a string. A string that is not in
// the raw table throws type_error 302 naming the text.
void from_json(const nlohmann::json &json, AgentKind &kind) {
    const auto parsed = agentKindFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "unknown agent " + json.get<std::string>(), &json);
    }
    kind = *parsed;
}

} // namespace pelimor

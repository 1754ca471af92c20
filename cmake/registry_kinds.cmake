# Generates the C++ table of registry kinds from src/prelude/registry_kinds.json, the one place
# they are declared: the prelude imports the same file, so the two sides cannot disagree.
#   cmake -DINPUT=... -DOUTPUT=... -P registry_kinds.cmake
file(READ ${INPUT} kinds_json)
string(JSON count LENGTH ${kinds_json})
math(EXPR last "${count} - 1")
set(enumerators "")
set(rows "")
foreach(i RANGE ${last})
  string(JSON kind GET ${kinds_json} ${i} kind)
  string(JSON method GET ${kinds_json} ${i} method)
  string(JSON member_type TYPE ${kinds_json} ${i} member)
  if(member_type STREQUAL "NULL")
    set(member "")
  else()
    string(JSON member GET ${kinds_json} ${i} member)
  endif()
  string(JSON released GET ${kinds_json} ${i} released)
  if(released)
    set(released "true")
  else()
    set(released "false")
  endif()
  string(APPEND enumerators "  ${kind},\n")
  string(APPEND rows "    {RegistryKind::${kind}, \"${kind}\", \"${method}\", \"${member}\", ${released}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from src/prelude/registry_kinds.json at build time; do not edit.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvalent::runtime {

enum class RegistryKind {
${enumerators}};

struct RegistryKindRow {
  RegistryKind kind;
  std::string_view name;    // what the prelude's __changed and list take
  std::string_view method;  // the notification that announces a change
  std::string_view member;  // the params member holding the list; empty for kinds the host asks for itself
  bool released;            // announced afresh when a reload's window closes
};

inline constexpr std::array<RegistryKindRow, ${count}> registry_kind_rows = {{
${rows}}};

}  // namespace quorvalent::runtime
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

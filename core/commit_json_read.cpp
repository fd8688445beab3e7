/*
 * Reads commits and change lists from JSON through the Reader's record and sequence helpers. Each
 * record table lists its fields by position, and the field lambda receives that position as an
 * index. The switch cases therefore must follow the table order: reordering a table without its
 * switch would store values in the wrong members. The first failing field ends the whole read, and
 * its error is returned as it is.
 */
#include <utility>

#include "core/commit_json.h"
#include "core/json_read.h"

namespace tev {
namespace {

using json::JsonError;
using json::Presence;

// The order must match ChangeOp's enumerators, because the index that variant returns is cast
// straight to the enum. For example, index 1, "delete", becomes ChangeOp::Delete.
constexpr std::string_view kOperationNames[] = {"set", "delete", "append", "remove"};

// Old and new values may be left out of the positional form as well.
constexpr json::Field kChangeFields[] = {
    {"path", Presence::Required},
    {"operation", Presence::Required},
    {"old_value", Presence::Defaulted},
    {"new_value", Presence::Defaulted},
};
constexpr json::Record kChangeRecord{"struct Change", kChangeFields};

// The positional form may stop before "changes", never earlier.
constexpr json::Field kCommitFields[] = {
    {"id", Presence::Required},        {"parent", Presence::Optional},
    {"timestamp", Presence::Required}, {"author", Presence::Required},
    {"signature", Presence::Optional}, {"message", Presence::Required},
    {"manifest_hash", Presence::Required}, {"changes", Presence::Defaulted},
};
constexpr json::Record kCommitRecord{"struct Commit", kCommitFields};

Result<Change, JsonError> read_change(json::Reader& in) {
  Change change;
  TEV_TRY(in.record(kChangeRecord, [&](size_t field) -> Result<void, JsonError> {
    switch (field) {
      case 0: {
        TEV_ASSIGN_OR_RETURN(change.path, in.string());
        return {};
      }
      case 1: {
        // variant yields the position of the matched name in kOperationNames; a name outside the
        // four is an error from the reader.
        TEV_ASSIGN_OR_RETURN(size_t operation, in.variant(kOperationNames));
        change.operation = static_cast<ChangeOp>(operation);
        return {};
      }
      case 2: {
        TEV_ASSIGN_OR_RETURN(change.old_value, in.optional_string());
        return {};
      }
      // Index 3, new_value. The default case relies on the table having exactly four fields.
      default: {
        TEV_ASSIGN_OR_RETURN(change.new_value, in.optional_string());
        return {};
      }
    }
  }));
  return change;
}

Result<std::vector<Change>, JsonError> read_changes(json::Reader& in) {
  std::vector<Change> changes;
  // Elements are read in order and appended, so the vector keeps the document's order. The first
  // bad element fails the whole list.
  TEV_TRY(in.sequence("a sequence", [&]() -> Result<void, JsonError> {
    TEV_ASSIGN_OR_RETURN(Change change, read_change(in));
    changes.push_back(std::move(change));
    return {};
  }));
  return changes;
}

Result<Timestamp, JsonError> read_timestamp(json::Reader& in) {
  TEV_ASSIGN_OR_RETURN(std::string text, in.string("an RFC 3339 formatted date and time string"));
  Result<Timestamp, std::string> time = parse_timestamp(text);
  // A timestamp that is a JSON string but not valid RFC 3339 is reported through error_here,
  // carrying parse_timestamp's message.
  if (!time.ok()) return fail(in.error_here(std::move(time).error()));
  return *time;
}

Result<Commit, JsonError> read_commit(json::Reader& in) {
  Commit commit;
  TEV_TRY(in.record(kCommitRecord, [&](size_t field) -> Result<void, JsonError> {
    switch (field) {
      case 0: {
        TEV_ASSIGN_OR_RETURN(commit.id, in.string());
        return {};
      }
      case 1: {
        TEV_ASSIGN_OR_RETURN(commit.parent, in.optional_string());
        return {};
      }
      case 2: {
        TEV_ASSIGN_OR_RETURN(commit.timestamp, read_timestamp(in));
        return {};
      }
      case 3: {
        TEV_ASSIGN_OR_RETURN(commit.author, in.string());
        return {};
      }
      case 4: {
        TEV_ASSIGN_OR_RETURN(commit.signature, in.optional_string());
        return {};
      }
      case 5: {
        TEV_ASSIGN_OR_RETURN(commit.message, in.string());
        return {};
      }
      case 6: {
        TEV_ASSIGN_OR_RETURN(commit.manifest_hash, in.string());
        return {};
      }
      // Index 7, changes. The reading is delegated to read_changes, so the array follows the same
      // rules as changes_from_json.
      default: {
        TEV_ASSIGN_OR_RETURN(commit.changes, read_changes(in));
        return {};
      }
    }
  }));
  // The id is stored as read and not checked against the fields; callers that need it checked call
  // verify_id.
  return commit;
}

}  // namespace

// read_document runs read_commit over the whole text.
Result<Commit, JsonError> commit_from_json(std::string_view text) { return json::read_document(text, read_commit); }

Result<std::vector<Change>, JsonError> changes_from_json(std::string_view text) {
  return json::read_document(text, read_changes);
}

}  // namespace tev

#ifndef TEV_CORE_LOCAL_STORE_H
#define TEV_CORE_LOCAL_STORE_H

#include "core/object_store.h"

namespace tev::objstore {

// Objects as files, rooted at the file-system root: a location names the file at
// "/" followed by the location. Writes are atomic: a put either leaves the complete
// new content under the name or nothing new at all.
class LocalStore : public ObjectStore {
 public:
  StoreResult<ObjectMeta> head(const Location& location) const override;
  StoreResult<void> put(const Location& location, std::span<const uint8_t> data) const override;
};

}  // namespace tev::objstore

#endif  // TEV_CORE_LOCAL_STORE_H

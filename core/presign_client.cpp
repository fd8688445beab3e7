/*
 * Makes the presign HTTP client once per process through OnceCell, and turns a stored creation
 * failure into a TevError on every call.
 */
#include "core/presign_client.h"

#include "core/once_cell.h"

namespace tev::presign {

TevResult<const http::Client*> presign_http_client() {
  static OnceCell<http::Client> cell;
  auto client = cell.get([] { return http::Client::create(kClientSettings); });
  if (!client.ok()) return fail(TevError::other("failed to initialize presign HTTP client: " + client.error()));
  return *client;
}

}  // namespace tev::presign

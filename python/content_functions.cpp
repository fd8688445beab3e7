/*
 * Bodies for the content-hash functions. Hashes cross to and from Python in their text form and
 * are parsed again on each call. A parse failure becomes a ValueError through map_error.
 */
#include "core/content.h"
#include "python/functions.h"

namespace tev::py {

PyObject* content_hash_from_bytes(Args& args) {
  return text_result(ContentHash::from_bytes(args.bytes(0)).text());
}

PyObject* content_hash_from_string(Args& args) {
  return text_result(ContentHash::from_str_content(args.text(0)).text());
}

PyObject* content_hash_parse(Args& args) {
  auto hash = ContentHash::parse(args.text(0));
  return hash ? text_result(hash->text()) : map_error(hash.error());
}

PyObject* content_hash_verify(Args& args) {
  auto hash = ContentHash::parse(args.text(0));
  if (!hash) return map_error(hash.error());
  // A failed verify is reported as False rather than raised, unlike a hash text that does not
  // parse.
  return bool_result(hash->verify(args.bytes(1)).ok());
}

PyObject* content_hash_hex_digest(Args& args) {
  auto hash = ContentHash::parse(args.text(0));
  return hash ? text_result(hash->hex_digest()) : map_error(hash.error());
}

}  // namespace tev::py

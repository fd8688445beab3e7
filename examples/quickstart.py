"""A first look at the SDK: resource URIs, entity types and content hashes."""

import json

from tev_sdk import _native as tev

uri = json.loads(tev.parse_uri("tev://studio/character/hero#face"))
print("parsed:", uri)
print("identity:", tev.uri_identity("tev://studio/character/hero#face"))
print("manifest file:", tev.uri_manifest_path("tev://studio/prop/set/lamp"))

portrait = b"\x89PNG\r\n\x1a\n...pixels..."
digest = tev.content_hash_from_bytes(portrait)
print("content hash:", digest)
print("verifies:", tev.content_hash_verify(digest, portrait))

try:
    tev.entity_type_parse("not/a/type")
except ValueError as error:
    print("refused:", error)

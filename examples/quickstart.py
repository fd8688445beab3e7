"""A first look at the SDK: URIs, manifests, content hashes, validation and merging."""

import json

from tev_sdk import _native as tev

uri = json.loads(tev.parse_uri("tev://studio/character/hero#face"))
print("parsed:", uri)
print("manifest file:", tev.uri_manifest_path("tev://studio/prop/set/lamp"))

manifest = tev.manifest_new("studio", "character", "hero", "The Hero")
manifest = tev.manifest_set_property(manifest, "height_cm", "182")
portrait = b"\x89PNG\r\n\x1a\n...pixels..."
digest = tev.content_hash_from_bytes(portrait)
manifest = tev.manifest_set_representation(manifest, "portrait", digest, "png")
print("stored YAML:\n" + tev.manifest_to_yaml(manifest))
print("manifest hash:", tev.manifest_content_hash(manifest))
print("portrait verifies:", tev.content_hash_verify(digest, portrait))
print("validation:", tev.validate_manifest(manifest))

schema = json.dumps({"schema": {"version": "1", "properties": {
    "traits": {"type": "array", "merge": {"type": "set_union", "identity": {"mode": "key", "key": "id"}}}}}})
base = '{"traits": [{"id": "brave"}]}'
current = '{"traits": [{"id": "brave"}, {"id": "tall"}]}'
proposed = '{"traits": [{"id": "brave"}, {"id": "kind"}]}'
print("three-way merge:", tev.merge_merge(schema, base, current, proposed))
print("diff:", tev.merge_diff(schema, base, proposed))

try:
    tev.entity_type_parse("not/a/type")
except ValueError as error:
    print("refused:", error)

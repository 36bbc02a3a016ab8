#!/usr/bin/env python3
"""Writes the small models the import tests read, into the folder given as the only argument.

skinned.gltf     glTF 2.0 with its buffer beside it (skinned.bin): a strip of six vertices on five joints,
                 Root > Mid > Tip and Root > Left, Right, and one animation "Bend" that turns Mid (keys at
                 0, 1 and 2 s) and moves Tip (keys at 0 and 0.5 s). Vertex 4 has five influences in two
                 joint sets, of which the four strongest stay.
embedded.gltf    the same in one file, its buffer inline.
shapes.obj       an OBJ with a quad and a triangle in object "Shapes", and one line, which is left out.
many_bones.gltf  one triangle on a chain of 300 joints, more than a model holds.
no_positions.gltf  a triangle without positions.
"""

import base64
import json
import math
import struct
import sys

out = sys.argv[1]


def pack(fmt, rows):
    return b"".join(struct.pack("<" + fmt, *r) for r in rows)


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


positions = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0, 2, 0), (1, 2, 0)]
normals = [(0, 0, 1)] * 6
uvs = [(0, 0), (1, 0), (0, 0.5), (1, 0.5), (0, 1), (1, 1)]
indices = [0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5]
# Joint sets 0 and 1: eight influences per vertex, most of them empty.
# Skin joints 0 to 4 are the nodes Root, Mid, Tip, Left and Right.
joints0 = [(0, 0, 0, 0), (0, 0, 0, 0), (0, 1, 0, 0), (0, 1, 0, 0), (1, 2, 3, 4), (2, 0, 0, 0)]
weights0 = [(1, 0, 0, 0), (1, 0, 0, 0), (0.5, 0.5, 0, 0), (0.5, 0.5, 0, 0), (0.2, 0.4, 0.1, 0.05), (1, 0, 0, 0)]
joints1 = [(0, 0, 0, 0)] * 4 + [(0, 0, 0, 0), (0, 0, 0, 0)]
weights1 = [(0, 0, 0, 0)] * 4 + [(0.25, 0, 0, 0), (0, 0, 0, 0)]


def identity():
    return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def translate(y):
    m = identity()
    m[13] = -y  # inverse bind: the joint at height y, column-major
    return m


inverse_binds = [translate(0), translate(1), translate(2), translate(0), translate(0)]
half = math.sqrt(0.5)
rot_times = [0.0, 1.0, 2.0]
rot_values = [(0, 0, 0, 1), (0, 0, half, half), (0, 0, 1, 0)]  # x, y, z, w: 0, 90 and 180 degrees about z
move_times = [0.0, 0.5]
move_values = [(0, 1, 0), (0.5, 1, 0)]

blobs = [
    ("positions", pack("3f", positions), "VEC3", 5126, len(positions), 34962),
    ("normals", pack("3f", normals), "VEC3", 5126, len(normals), 34962),
    ("uvs", pack("2f", uvs), "VEC2", 5126, len(uvs), 34962),
    ("joints0", pack("4B", joints0), "VEC4", 5121, len(joints0), 34962),
    ("weights0", pack("4f", weights0), "VEC4", 5126, len(weights0), 34962),
    ("joints1", pack("4B", joints1), "VEC4", 5121, len(joints1), 34962),
    ("weights1", pack("4f", weights1), "VEC4", 5126, len(weights1), 34962),
    ("indices", pack("H", [(i,) for i in indices]), "SCALAR", 5123, len(indices), 34963),
    ("ibm", pack("16f", inverse_binds), "MAT4", 5126, 5, None),
    ("rot_t", pack("f", [(t,) for t in rot_times]), "SCALAR", 5126, 3, None),
    ("rot_v", pack("4f", rot_values), "VEC4", 5126, 3, None),
    ("move_t", pack("f", [(t,) for t in move_times]), "SCALAR", 5126, 2, None),
    ("move_v", pack("3f", move_values), "VEC3", 5126, 2, None),
]
data = b""
views, accessors, acc = [], [], {}
for name, blob, kind, ctype, count, target in blobs:
    view = {"buffer": 0, "byteOffset": len(data), "byteLength": len(blob)}
    if target:
        view["target"] = target
    views.append(view)
    accessor = {"bufferView": len(views) - 1, "componentType": ctype, "count": count, "type": kind}
    if name == "positions":
        accessor["min"] = [0, 0, 0]
        accessor["max"] = [1, 2, 0]
    if name in ("rot_t", "move_t"):
        times = rot_times if name == "rot_t" else move_times
        accessor["min"] = [min(times)]
        accessor["max"] = [max(times)]
    acc[name] = len(accessors)
    accessors.append(accessor)
    data = pad4(data + blob)

gltf = {
    "asset": {"version": "2.0", "generator": "ulm tests"},
    "scene": 0,
    "scenes": [{"nodes": [0, 3]}],
    "nodes": [
        {"name": "Root", "children": [1, 4, 5]},
        {"name": "Mid", "translation": [0, 1, 0], "children": [2]},
        {"name": "Tip", "translation": [0, 1, 0]},
        {"name": "Body", "mesh": 0, "skin": 0},
        {"name": "Left"},
        {"name": "Right"},
    ],
    "meshes": [{"name": "Strip", "primitives": [{
        "attributes": {"POSITION": acc["positions"], "NORMAL": acc["normals"], "TEXCOORD_0": acc["uvs"],
                       "JOINTS_0": acc["joints0"], "WEIGHTS_0": acc["weights0"],
                       "JOINTS_1": acc["joints1"], "WEIGHTS_1": acc["weights1"]},
        "indices": acc["indices"], "mode": 4}]}],
    "skins": [{"joints": [0, 1, 2, 4, 5], "inverseBindMatrices": acc["ibm"], "skeleton": 0}],
    "animations": [{"name": "Bend",
                    "samplers": [{"input": acc["rot_t"], "output": acc["rot_v"], "interpolation": "LINEAR"},
                                 {"input": acc["move_t"], "output": acc["move_v"], "interpolation": "LINEAR"}],
                    "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}},
                                 {"sampler": 1, "target": {"node": 2, "path": "translation"}}]}],
    "buffers": [{"byteLength": len(data), "uri": "skinned.bin"}],
    "bufferViews": views,
    "accessors": accessors,
}
with open(out + "/skinned.bin", "wb") as f:
    f.write(data)
with open(out + "/skinned.gltf", "w") as f:
    json.dump(gltf, f, indent=1)
# The same model in one file, its buffer inline.
gltf["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
with open(out + "/embedded.gltf", "w") as f:
    json.dump(gltf, f)

with open(out + "/shapes.obj", "w") as f:
    f.write("""# a quad and a triangle, and one line that a mesh cannot hold
o Shapes
v 0 0 0
v 2 0 0
v 2 1 0
v 0 1 0
v 3 0 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vt 0.5 0.5
vn 0 0 1
f 1/1/1 2/2/1 3/3/1 4/4/1
f 2/2/1 5/5/1 3/3/1
l 1 5
""")

# One triangle on a chain of 300 joints; every vertex on the last one.
count = 300
tri = pack("3f", [(0, 0, 0), (1, 0, 0), (0, 1, 0)])
jnt = pack("4H", [(count - 1, 0, 0, 0)] * 3)
wgt = pack("4f", [(1, 0, 0, 0)] * 3)
ibm = pack("16f", [identity()] * count)
data = b""
views = []
for blob in (tri, jnt, wgt, ibm):
    views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blob)})
    data = pad4(data + blob)
nodes = [{"name": "J%d" % i, "children": [i + 1]} for i in range(count - 1)] + [{"name": "J%d" % (count - 1)}]
nodes.append({"name": "Body", "mesh": 0, "skin": 0})
many = {
    "asset": {"version": "2.0"},
    "scene": 0,
    "scenes": [{"nodes": [0, count]}],
    "nodes": nodes,
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]}],
    "skins": [{"joints": list(range(count)), "inverseBindMatrices": 3}],
    "buffers": [{"byteLength": len(data),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    "bufferViews": views,
    "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
        {"bufferView": 1, "componentType": 5123, "count": 3, "type": "VEC4"},
        {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"},
        {"bufferView": 3, "componentType": 5126, "count": count, "type": "MAT4"},
    ],
}
with open(out + "/many_bones.gltf", "w") as f:
    json.dump(many, f)

normals_only = pack("3f", [(0, 0, 1)] * 3)
nopos = {
    "asset": {"version": "2.0"},
    "scene": 0,
    "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"NORMAL": 0}}]}],
    "buffers": [{"byteLength": len(normals_only),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(normals_only).decode()}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(normals_only)}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
}
with open(out + "/no_positions.gltf", "w") as f:
    json.dump(nopos, f)

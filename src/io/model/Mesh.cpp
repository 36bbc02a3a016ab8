/*
 * Stores vertices with optional triangle indices, builds two ready-made quads and derives tangents
 * from positions and uvs. Calculate walks the indices three at a time, or the vertices themselves
 * when there are no indices, and hands each triangle to the three-vertex overload, which writes
 * into the vertices in place. Setting vertices or indices does not recompute tangents, so
 * Calculate has to run after them.
 */
#include "ulm/io/mdl/Mesh.h"

#include <utility>

namespace ulm
{

namespace
{

Mesh MakeQuad(const Char_8* id, const Vec3_f (&pos)[4])
{
    const Vec2_f uv[4] = {Vec2_f(0.0f, 0.0f), Vec2_f(0.0f, 1.0f), Vec2_f(1.0f, 0.0f), Vec2_f(1.0f, 1.0f)};
    Array<Vertex_f, UInt_64> vertices(4);
    for (UInt_64 i = 0; i < 4; ++i)
        vertices[i] = Vertex_f(pos[i], Vec3_f(0.0f, 0.0f, -1.0f), uv[i]);
    // Both triangles wind the same way: 0, 1, 2 and 3, 2, 1 each have a cross product pointing to
    // -z, matching the normal set above. They share corners 1 and 2.
    return Mesh(id, std::move(vertices), Array<UInt_32, UInt_64>({0, 1, 2, 3, 2, 1}));
}

const Vec3_f portraitPos[4] = {Vec3_f(-0.5f, -0.5f, 0.0f), Vec3_f(-0.5f, 0.5f, 0.0f), Vec3_f(0.5f, -0.5f, 0.0f),
                               Vec3_f(0.5f, 0.5f, 0.0f)};
const Vec3_f portraitGuiPos[4] = {Vec3_f(0.0f, 0.0f, 1.0f), Vec3_f(0.0f, 1.0f, 1.0f), Vec3_f(1.0f, 0.0f, 1.0f),
                                  Vec3_f(1.0f, 1.0f, 1.0f)};

} // namespace

// Objects in one file initialise in order of definition, so the position arrays have to stay above
// these two meshes.
const Mesh portraitGui = MakeQuad("PortraitGui", portraitGuiPos);
const Mesh portrait = MakeQuad("Portrait", portraitPos);

Mesh::Mesh() : hashId(0)
{
    AddType("Mesh");
}

Mesh::Mesh(Str_8 id, Array<Vertex_f, UInt_64> vertices, Array<UInt_32, UInt_64> indices)
    : hashId(id.Hash_64()), id(std::move(id)), vertices(std::move(vertices)), indices(std::move(indices))
{
    AddType("Mesh");
}

Mesh::Mesh(Str_8 id, Array<Vertex_f, UInt_64> vertices)
    : hashId(id.Hash_64()), id(std::move(id)), vertices(std::move(vertices))
{
    AddType("Mesh");
}

Mesh::Mesh(const Mesh& mesh)
    : BaseObj(mesh), hashId(mesh.hashId), id(mesh.id), vertices(mesh.vertices), indices(mesh.indices)
{
}

Mesh::Mesh(Mesh&& mesh) noexcept
    : BaseObj(static_cast<BaseObj&&>(mesh)), hashId(mesh.hashId), id(std::move(mesh.id)),
      vertices(std::move(mesh.vertices)), indices(std::move(mesh.indices))
{
    mesh.hashId = 0;
}

Mesh& Mesh::operator=(const Mesh& mesh)
{
    if (this == &mesh)
        return *this;
    BaseObj::operator=(mesh);
    hashId = mesh.hashId;
    id = mesh.id;
    vertices = mesh.vertices;
    indices = mesh.indices;
    return *this;
}

Mesh& Mesh::operator=(Mesh&& mesh) noexcept
{
    if (this == &mesh)
        return *this;
    BaseObj::operator=(static_cast<BaseObj&&>(mesh));
    hashId = mesh.hashId;
    id = std::move(mesh.id);
    vertices = std::move(mesh.vertices);
    indices = std::move(mesh.indices);
    mesh.hashId = 0;
    return *this;
}

void Mesh::Release()
{
    vertices.Clear();
    indices.Clear();
}

void Mesh::SetId(Str_8 newId)
{
    hashId = newId.Hash_64();
    id = std::move(newId);
}

void Mesh::SetVertices(const Array<Vertex_f, UInt_64>& newVertices)
{
    vertices = newVertices;
}

void Mesh::SetIndices(const Array<UInt_32, UInt_64>& newIndices)
{
    indices = newIndices;
}

void Mesh::Calculate()
{
    Vertex_f* verts = vertices;
    if (indices.Size())
    {
        const UInt_32* idx = indices;
        const UInt_64 count = vertices.Size();
        // Testing i + 2 avoids the unsigned underflow of Size() - 2 on a short list and drops an
        // incomplete last triangle: with 7 indices, i takes 0 and 3.
        for (UInt_64 i = 0; i + 2 < indices.Size(); i += 3)
        {
            // An index past the vertices would write out of bounds; such a triangle has no tangent.
            if (idx[i] >= count || idx[i + 1] >= count || idx[i + 2] >= count)
                continue;
            // A vertex shared by several triangles keeps the tangents of the last one, with no
            // averaging.
            Calculate(verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]);
        }
    }
    else
    {
        for (UInt_64 i = 0; i + 2 < vertices.Size(); i += 3)
            Calculate(verts[i], verts[i + 1], verts[i + 2]);
    }
}

void Mesh::Calculate(Vertex_f& a, Vertex_f& b, Vertex_f& c)
{
    const Vec3_f e1 = b.pos - a.pos;
    const Vec3_f e2 = c.pos - a.pos;
    const Vec2_f d1 = b.uv - a.uv;
    const Vec2_f d2 = c.uv - a.uv;

    // A degenerate mapping gives infinities or NaNs here; callers asked for the raw result.
    const float f = 1.0f / (d2.y * d1.x - d2.x * d1.y);

    // Solves e1 = d1.x * tan + d1.y * bTan and the same equation for e2 and d2. For the first
    // portrait triangle e1 = (0, 1, 0), e2 = (1, 0, 0), d1 = (0, 1) and d2 = (1, 0), so f = -1,
    // tan = (1, 0, 0) and bTan = (0, 1, 0).
    const Vec3_f tan((e1.x * d2.y - e2.x * d1.y) * f, (e1.y * d2.y - e2.y * d1.y) * f, (e1.z * d2.y - e2.z * d1.y) * f);
    const Vec3_f bTan((e2.x * d1.x - e1.x * d2.x) * f, (e2.y * d1.x - e1.y * d2.x) * f,
                      (e2.z * d1.x - e1.z * d2.x) * f);

    a.tan = tan;
    b.tan = tan;
    c.tan = tan;
    a.bTan = bTan;
    b.bTan = bTan;
    c.bTan = bTan;
}

} // namespace ulm

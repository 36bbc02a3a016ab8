#pragma once

#include "ulm/Array.h"
#include "ulm/BaseObj.h"
#include "ulm/Str.h"
#include "ulm/io/mdl/Vertex.h"

namespace ulm
{

/// A named vertex array, optionally indexed as triangles (three indices each).
class Mesh : public BaseObj
{
private:
    UInt_64 hashId;
    Str_8 id;
    Array<Vertex_f, UInt_64> vertices;
    Array<UInt_32, UInt_64> indices;

public:
    Mesh();
    /// A mesh named id; indices name vertices three per triangle (without them the vertices are the triangles).
    Mesh(Str_8 id, Array<Vertex_f, UInt_64> vertices, Array<UInt_32, UInt_64> indices);
    Mesh(Str_8 id, Array<Vertex_f, UInt_64> vertices);
    Mesh(const Mesh& mesh);
    Mesh(Mesh&& mesh) noexcept;
    Mesh& operator=(const Mesh& mesh);
    Mesh& operator=(Mesh&& mesh) noexcept;
    ~Mesh() override = default;

    /// Drops the vertices and indices; the id stays.
    void Release();

    UInt_64 GetHashId() const { return hashId; }
    void SetId(Str_8 newId);
    Str_8 GetId() const { return id; }

    void SetVertices(const Array<Vertex_f, UInt_64>& newVertices);
    const Array<Vertex_f, UInt_64>& GetVertices() const { return vertices; }
    Array<Vertex_f, UInt_64>& GetVertices() { return vertices; }

    void SetIndices(const Array<UInt_32, UInt_64>& newIndices);
    const Array<UInt_32, UInt_64>& GetIndices() const { return indices; }
    Array<UInt_32, UInt_64>& GetIndices() { return indices; }

    bool HasIndices() const { return indices.Size() != 0; }

    /// Tangents per triangle; a vertex shared by several triangles keeps the last one's values.
    void Calculate();
    /// Sets the tangent and bitangent of one triangle's three vertices from their positions and UVs.
    static void Calculate(Vertex_f& a, Vertex_f& b, Vertex_f& c);
};

/// The built-in quads, made during static initialisation: a unit square centred on the origin at z = 0,
/// and one with its corner at the origin at z = 1 for screen-space use.
extern const Mesh portrait;
extern const Mesh portraitGui;

} // namespace ulm

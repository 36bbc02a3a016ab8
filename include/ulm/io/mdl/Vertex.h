/*
 * Describes one point of a mesh for a chosen scalar type; the constructors taking values set the
 * fields they are not given to zero.
 */
#pragma once

#include "ulm/Types.h"
#include "ulm/Vec2.h"
#include "ulm/Vec3.h"
#include "ulm/Vec4.h"

namespace ulm
{

/// One mesh vertex; tan and bTan are derived by Mesh::Calculate, never stored in a file.
template <typename T>
class Vertex
{
public:
    Vec3<T> pos;
    Vec3<T> normal;
    Vec2<T> uv;
    Vec3<T> tan;
    Vec3<T> bTan;
    // Bytes whatever T is, so each component ranges from 0 to 255.
    Vec4<UInt_8> bones;
    Vec4<T> weights;

    Vertex() : pos(0), normal(0), uv(0), tan(0), bTan(0), bones(0), weights(0) {}

    // Not explicit, so a bare position converts to a vertex where one is expected.
    Vertex(const Vec3<T>& pos) : pos(pos), normal(0), uv(0), tan(0), bTan(0), bones(0), weights(0) {}

    Vertex(const Vec3<T>& pos, const Vec3<T>& normal)
        : pos(pos), normal(normal), uv(0), tan(0), bTan(0), bones(0), weights(0)
    {
    }

    Vertex(const Vec3<T>& pos, const Vec3<T>& normal, const Vec2<T>& uv)
        : pos(pos), normal(normal), uv(uv), tan(0), bTan(0), bones(0), weights(0)
    {
    }

    Vertex(const Vertex& vert) = default;
    Vertex& operator=(const Vertex& vert) = default;
};

using Vertex_f = Vertex<float>;

} // namespace ulm

#pragma once

#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/io/mdl/Mdl.h"
#include "ulm/io/mdl/MdlCodec.h"

// Model import through Assimp, in the optional library Ulm::assimp (CMake option ULM_ASSIMP). Nothing of
// Assimp shows here: callers need neither its headers nor its types.

namespace ulm
{

/// The codes of the logs of the Assimp import (function tag "AssimpImport"). The numbers stay as they are,
/// so a caller may compare Log::GetCode() with them.
struct AssimpError
{
    /// The ERR codes, then the WARN of what was left out.
    enum Code : UInt_64
    {
        IMPORT = 0,         ///< Assimp refused or failed on the file, or there was no model, data or codec
        NO_POSITIONS = 1,   ///< a mesh without positions
        TOO_MANY_BONES = 2, ///< a skeleton of more than 255 bones
        BAD_INDEX = 3,      ///< an index that names no vertex of its mesh
        NO_BONE_NODE = 4,   ///< a bone that names no node of the scene
        GLB_SIZES = 5,      ///< a binary glTF whose header is cut short or declares more than the file holds
        LEFT_OUT = 0,       ///< WARN: points, lines or tracks of nodes outside the skeleton were left out
    };
};

/// Loads any model file that Assimp reads (glTF 2.0, OBJ, FBX, Collada, ...) into `out`, replacing its
/// content; the id becomes the file's name without its extension. Meshes keep positions, normals, the
/// first texture coordinates, tangents and bitangents, and the four strongest bone weights of each vertex,
/// renormalised; meshes without bones are moved to where their nodes place them. The skeleton is the node
/// tree that holds every bone, numbered depth first; animations become key frames in seconds. False with
/// an ERR log, `out` as it was, when Assimp refuses the file or the model cannot be carried: a mesh without
/// positions, more than 255 bones, or an index the 32-bit indices cannot hold. A WARN log tells what was
/// left out (points and lines, tracks of nodes outside the skeleton).
bool AssimpImport(const Str_8& filePath, Mdl* out);

/// As AssimpImport of a file, from `size` bytes in memory whose format has the extension `ext` (without
/// the dot). Formats that keep data in other files (a .gltf with external buffers) cannot load this way.
bool AssimpImport(const Byte* data, UInt_64 size, const Str_8& ext, Mdl* out);

/// A decode callback for a model codec record of the caller's own: the bytes from `in`'s offset to its end,
/// read with the codec's extension as the format. A null codec is an ERR log.
bool DecodeAssimp(const MdlCodec* codec, Serializer<UInt_64>& in, Mdl* out);

/// Whether Assimp has an importer for files with the extension `ext` (without the dot, any case).
bool AssimpCanRead(const Str_8& ext);

} // namespace ulm

/*
 * Reads and writes the 3DX model format for C3DObjectRaw and manages the arrays of its RAW_MODEL.
 * A load wraps the bytes that remain, from a stream or from memory, in a C3DXSource that refuses
 * any read past its count. It then decodes the 20-byte header and hands the source to a C3DXParser
 * for the layout the version word picks. The parser bounds the header counts against the remaining
 * bytes, calls Make (Unload then Load) to allocate zero-filled arrays, and fills them, refusing
 * any sub-object record outside the header counts. Saving checks the model first, then writes V4
 * through a C3DXSink whose failure is checked once at the end.
 */
#include "engine/3d/3DObjectRaw.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/3d/Maths3D.h"
#include "engine/utils/RegularFile.h"
#include "engine/world/SharedInfos.h"
#include "engine/world/Trace.h"

namespace {

// Little-endian with byte 0 lowest: the bytes 01 02 03 04 give 0x04030201, whatever the host's
// byte order.
uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The stored bits are copied into the float unchanged, so what the file holds is what the model
// gets, with no numeric conversion.
float F32At(const uint8_t* p) {
    const uint32_t bits = U32At(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The reverse of U32At: 0x04030201 is written as 01 02 03 04.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutF32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(p, bits);
}

// A plain substring test, so the file name checks below match an extension anywhere in the name,
// not only at its end.
bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// Traces go to the shared log path when there is one, and get null when the object has no
// SHARED_INFOS.
const char* LogOf(const SHARED_INFOS* infos) { return infos ? infos->m_szLogPath : nullptr; }

// The bytes of a 3DX image that remain, from a stream or from memory. Reads
// never go past `size`, so a count that promises more than is there is seen
// before it is read.
class C3DXSource {
public:
    // `size` is an upper bound; the stream's own end can still cut a read short, which Read
    // reports.
    C3DXSource(FILE* file, uint64_t size) : m_pFile(file), m_pData(nullptr), m_qwLeft(size) {}
    // A null block counts as empty, so the first Read on it fails and memcpy is never reached with
    // a null pointer.
    C3DXSource(const void* data, uint64_t size)
        : m_pFile(nullptr), m_pData(static_cast<const uint8_t*>(data)), m_qwLeft(data ? size : 0) {}

    uint64_t Remaining() const { return m_qwLeft; }

    // Either all `n` bytes are delivered and counted, or the call returns false.
    bool Read(void* out, size_t n) {
        // This check makes an oversized count in a header fail here, before anything is copied
        // into the caller's buffer.
        if (n > m_qwLeft) return false;
        if (m_pFile) {
            if (std::fread(out, 1, n, m_pFile) != n) {
                // After a short stream read the position is uncertain, so every later read is
                // refused as well.
                m_qwLeft = 0;
                return false;
            }
        } else {
            std::memcpy(out, m_pData, n);
            m_pData += n;
        }
        m_qwLeft -= n;
        return true;
    }

private:
    FILE* m_pFile;
    const uint8_t* m_pData;
    uint64_t m_qwLeft;
};

// `size`, or less when the stream ends sooner (a pack entry or a caller may
// promise more than the file holds).
uint64_t StreamBytesLeft(FILE* file, uint64_t size) {
    // The remaining length is measured by seeking to the end and back, so the stream is left where
    // it was.
    const long here = std::ftell(file);
    // When the position cannot be told or the seek fails, `size` is kept and Read's own fread
    // check bounds the reads instead.
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return size;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    // Example: at position 20 of a 1000-byte file with size 0xFFFFFFFF the result is 980; with
    // size 100 it is 100.
    if (end < here) return 0;
    const uint64_t left = static_cast<uint64_t>(end - here);
    return left < size ? left : size;
}

HEADER_3DX DecodeHeader(const uint8_t* h) {
    return HEADER_3DX{U32At(h), U32At(h + 4), U32At(h + 8), U32At(h + 12), U32At(h + 16)};
}

// Bytes of one vertex and of one sub-object's fixed part in V3 and V4.
uint32_t VertexSize(uint32_t contents) {
    // Example: all five sections give 12+12+4+4+8 = 40 bytes, which fits the 64-byte vertex
    // buffers used by the readers and the writer.
    return (contents & e3DX_POSITION ? 12u : 0u) + (contents & e3DX_NORMAL ? 12u : 0u) +
           (contents & e3DX_COLOR ? 4u : 0u) + (contents & e3DX_SPECULAR ? 4u : 0u) + (contents & e3DX_UV ? 8u : 0u);
}

uint32_t SubObjectSize(uint32_t contents) {
    // Example: name, both words and material give 32+128+4+4+68 = 236 bytes per sub-object.
    return e3DX_RECORD_SIZE + (contents & e3DX_TEXTURE_NAME ? e3DX_NAME_SIZE : 0u) +
           (contents & e3DX_TEXTURE_WORD1 ? 4u : 0u) + (contents & e3DX_TEXTURE_WORD2 ? 4u : 0u) +
           (contents & e3DX_MATERIAL ? e3DX_MATERIAL_SIZE : 0u);
}

// Whether a record's vertex and index runs lie within the model's counts.
bool RecordFits(const ATTRIBUT& r, uint32_t vertices, uint32_t indices) {
    // Sums are taken in 64 bits so that a start of 0xFFFFFFF0 with a count of 0x20 cannot wrap
    // round to 0x10 and pass.
    return static_cast<uint64_t>(r.dwVertexStart) + r.dwVertexCount <= vertices &&
           static_cast<uint64_t>(r.dwIndexStart) + r.dwIndexCount <= indices;
}

ATTRIBUT DecodeRecord(const uint8_t* p) {
    return ATTRIBUT{U32At(p),      U32At(p + 4),  U32At(p + 8),  U32At(p + 12),
                    U32At(p + 16), U32At(p + 20), U32At(p + 24), U32At(p + 28)};
}

void EncodeRecord(uint8_t* p, const ATTRIBUT& r) {
    // The words go out in the same order DecodeRecord reads them back into the ATTRIBUT fields.
    const uint32_t words[8] = {r.dwOrder,      r.dwVertexStart,    r.dwVertexCount,   r.dwIndexStart,
                               r.dwIndexCount, r.dwPrimitiveCount, r.dwPrimitiveType, r.dwCullMode};
    for (int i = 0; i < 8; ++i) PutU32(p + 4 * i, words[i]);
}

void DecodeMaterial(const uint8_t* p, MATERIAL* m) {
    float f[17];
    // 17 floats: four groups of four (diffuse, ambient, specular, emissive) at 16-byte steps, then
    // the power at byte 64.
    for (int i = 0; i < 17; ++i) f[i] = F32At(p + 4 * i);
    std::memcpy(m->afDiffuse, f, 4 * sizeof(float));
    std::memcpy(m->afAmbient, f + 4, 4 * sizeof(float));
    std::memcpy(m->afSpecular, f + 8, 4 * sizeof(float));
    std::memcpy(m->afEmissive, f + 12, 4 * sizeof(float));
    m->fPower = f[16];
}

void EncodeMaterial(uint8_t* p, const MATERIAL& m) {
    const float* groups[4] = {m.afDiffuse, m.afAmbient, m.afSpecular, m.afEmissive};
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 4; ++i) PutF32(p + 16 * g + 4 * i, groups[g][i]);
    // Power takes the last 4 of the 68 bytes, matching DecodeMaterial's f[16].
    PutF32(p + 64, m.fPower);
}

// A stored name of `size` bytes, up to its first zero, cut to what the
// name buffer holds.
void CopyName(char* out, const uint8_t* stored, size_t size) {
    size_t length = 0;
    while (length < size && length < eMAX_PATH - 1 && stored[length]) ++length;
    std::memcpy(out, stored, length);
    out[length] = '\0';
}

// One V3/V4 vertex of the stored sections into vertex i.
void DecodeVertex(RAW_MODEL* m, uint32_t i, uint32_t contents, const uint8_t* p) {
    // The sections are taken in the fixed order of the contents bits, each moving `p` past its
    // bytes, so absent sections take no space.
    if (contents & e3DX_POSITION) {
        m->m_pvPositions[i] = VECTOR3D{F32At(p), F32At(p + 4), F32At(p + 8)};
        p += 12;
    }
    if (contents & e3DX_NORMAL) {
        m->m_pvNormals[i] = VECTOR3D{F32At(p), F32At(p + 4), F32At(p + 8)};
        p += 12;
    }
    if (contents & e3DX_COLOR) {
        m->m_pdwColors[i] = U32At(p);
        p += 4;
    }
    if (contents & e3DX_SPECULAR) {
        m->m_pdwSpeculars[i] = U32At(p);
        p += 4;
    }
    // UV is the last section, so `p` is not advanced after it.
    if (contents & e3DX_UV) m->m_pvUVs[i] = VECTOR2D{F32At(p), F32At(p + 4)};
}

uint32_t EncodeVertex(uint8_t* p, const RAW_MODEL* m, uint32_t i, uint32_t contents) {
    uint8_t* start = p;
    if (contents & e3DX_POSITION) {
        const VECTOR3D& v = m->m_pvPositions[i];
        PutF32(p, v.x), PutF32(p + 4, v.y), PutF32(p + 8, v.z);
        p += 12;
    }
    if (contents & e3DX_NORMAL) {
        const VECTOR3D& v = m->m_pvNormals[i];
        PutF32(p, v.x), PutF32(p + 4, v.y), PutF32(p + 8, v.z);
        p += 12;
    }
    if (contents & e3DX_COLOR) {
        PutU32(p, m->m_pdwColors[i]);
        p += 4;
    }
    if (contents & e3DX_SPECULAR) {
        PutU32(p, m->m_pdwSpeculars[i]);
        p += 4;
    }
    if (contents & e3DX_UV) {
        PutF32(p, m->m_pvUVs[i].x), PutF32(p + 4, m->m_pvUVs[i].y);
        p += 8;
    }
    // Returns the bytes written, which equals VertexSize(contents) for the same word.
    return static_cast<uint32_t>(p - start);
}

// `count` stored indices into indices[first ...], read in blocks.
bool ReadIndices(C3DXSource& source, uint32_t* indices, uint32_t count) {
    uint8_t block[4096];
    while (count) {
        // Up to 1024 indices per Read (4096 bytes); example: 2500 indices are read as 1024, 1024
        // and 452.
        const uint32_t n = count < sizeof block / 4 ? count : static_cast<uint32_t>(sizeof block / 4);
        // A short read stops at once; the indices already decoded stay in the model.
        if (!source.Read(block, static_cast<size_t>(n) * 4)) return false;
        for (uint32_t k = 0; k < n; ++k) indices[k] = U32At(block + 4 * k);
        indices += n;
        count -= n;
    }
    return true;
}

// The three layouts; each checks the header against the bytes that remain
// before the model is made (V2 and V3 only their sub-objects' headers), and
// every record against the header.
class C3DXParser {
public:
    // `where` names the caller in refusal traces; `raw` receives the model that Make allocates.
    C3DXParser(C3DObjectRaw* raw, C3DXSource* source, const HEADER_3DX& header, const char* where)
        : m_pRaw(raw), m_pSource(source), m_Header(header), m_szWhere(where) {}

    eRESULT V2() {
        const HEADER_3DX& h = m_Header;
        // All five vertex bits must be set, even though the V2 vertex layout below is fixed
        // whatever the contents word says.
        if ((h.dwContents & e3DX_VERTEX_ALL) != e3DX_VERTEX_ALL)
            return Refuse("contents 0x%08X lack vertex sections", h.dwContents);
        // V2 sub-objects are 624 bytes each before their runs; only these headers are bounded
        // against the remaining bytes before allocation.
        if (eFAILURE(BeginSubObjectsOnly(e3DX_V2_SUBOBJECT_SIZE))) return eFAILED;
        RAW_MODEL* m = m_pRaw->m_pModel;
        uint32_t verticesSoFar = 0, indicesSoFar = 0;
        for (uint32_t sub = 0; sub < h.dwSubObjectCount; ++sub) {
            uint8_t head[e3DX_V2_SUBOBJECT_SIZE];
            if (!m_pSource->Read(head, sizeof head)) return Refuse("sub-object %u cut short", sub);
            // The V2 name field is 512 bytes; CopyName keeps at most eMAX_PATH - 1 of them.
            CopyName(m->m_pszTextureNames[sub], head, e3DX_V2_NAME_SIZE);
            // Four colour blocks of 12 ignored bytes and red, green, blue.
            float* targets[3] = {m->m_pMaterials[sub].afDiffuse, m->m_pMaterials[sub].afAmbient,
                                 m->m_pMaterials[sub].afSpecular};
            // Each of the first three 24-byte blocks skips 12 bytes and gives red, green and blue
            // at offsets 12, 16 and 20; the fourth block is not read.
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c) targets[b][c] = F32At(head + e3DX_V2_NAME_SIZE + 24 * b + 12 + 4 * c);
            // The four words start at 512 + 4*24 = 608 and end at 624, the V2 sub-object size.
            const uint8_t* words = head + e3DX_V2_NAME_SIZE + 4 * 24;
            const uint32_t cull = U32At(words), type = U32At(words + 4);
            const uint32_t vertexCount = U32At(words + 8), indexCount = U32At(words + 12);
            // Runs are packed one after another, so the running totals plus this sub-object's
            // counts must stay within the header counts before anything is written at those
            // positions.
            if (static_cast<uint64_t>(verticesSoFar) + vertexCount > h.dwVertexCount ||
                static_cast<uint64_t>(indicesSoFar) + indexCount > h.dwIndexCount)
                return Refuse("sub-object %u holds more than the header counts", sub);

            for (uint32_t k = 0; k < vertexCount; ++k) {
                uint8_t v[e3DX_V2_VERTEX_SIZE];
                if (!m_pSource->Read(v, sizeof v)) return Refuse("vertices of sub-object %u cut short", sub);
                const uint32_t i = verticesSoFar + k;
                // Of the 72 vertex bytes, position is taken at 12, normal at 36, colour at 48,
                // specular at 52 and UV at 64; the other bytes are skipped.
                m->m_pvPositions[i] = VECTOR3D{F32At(v + 12), F32At(v + 16), F32At(v + 20)};
                m->m_pvNormals[i] = VECTOR3D{F32At(v + 36), F32At(v + 40), F32At(v + 44)};
                m->m_pdwColors[i] = U32At(v + 48);
                m->m_pdwSpeculars[i] = U32At(v + 52);
                m->m_pvUVs[i] = VECTOR2D{F32At(v + 64), F32At(v + 68)};
            }
            // Indices are stored as read, without adding this sub-object's first vertex to them.
            if (!ReadIndices(*m_pSource, m->m_pdwIndices + indicesSoFar, indexCount))
                return Refuse("indices of sub-object %u cut short", sub);

            // The record is built from the running totals; primitives are counted as indexCount /
            // 3, for example 36 indices give 12.
            m->m_pAttributes[sub] =
                ATTRIBUT{sub, verticesSoFar, vertexCount, indicesSoFar, indexCount, indexCount / 3, type, cull};
            // Each V2 sub-object gets the fixed texture words from the header, since V2 stores
            // none.
            m->m_pdwTextureWords1[sub] = e3DX_V2_TEXTURE_WORD1;
            m->m_pdwTextureWords2[sub] = e3DX_V2_TEXTURE_WORD2;
            verticesSoFar += vertexCount;
            indicesSoFar += indexCount;
        }
        return eOK;
    }

    eRESULT V3() {
        const HEADER_3DX& h = m_Header;
        const uint32_t c = h.dwContents;
        // Without a vertex section VertexSize is 0, and a vertex loop would then consume no bytes
        // however large the count.
        if (VertexSize(c) == 0) return NoVertexSection();
        if (eFAILURE(BeginSubObjectsOnly(SubObjectSize(c)))) return eFAILED;
        RAW_MODEL* m = m_pRaw->m_pModel;
        // The size, for example 40 with every section, is at most 40, so the 64-byte buffer below
        // holds it.
        const uint32_t vertexSize = VertexSize(c);
        for (uint32_t sub = 0; sub < h.dwSubObjectCount; ++sub) {
            // V3 stores per sub-object its name, its words, its record and its material, in that
            // order, followed by its vertex and index runs.
            if (!ReadName(sub) || !ReadWords(sub)) return Refuse("sub-object %u cut short", sub);
            if (eFAILURE(ReadRecord(sub))) return eFAILED;
            if (!ReadMaterial(sub)) return Refuse("sub-object %u cut short", sub);
            const ATTRIBUT& r = m->m_pAttributes[sub];
            for (uint32_t k = 0; k < r.dwVertexCount; ++k) {
                uint8_t v[64];
                if (!m_pSource->Read(v, vertexSize)) return Refuse("vertices of sub-object %u cut short", sub);
                // RecordFits in ReadRecord has already bounded dwVertexStart + k by the vertex
                // count, so this index stays inside the arrays.
                DecodeVertex(m, r.dwVertexStart + k, c, v);
            }
            if (!ReadIndices(*m_pSource, m->m_pdwIndices + r.dwIndexStart, r.dwIndexCount))
                return Refuse("indices of sub-object %u cut short", sub);
        }
        return eOK;
    }

    eRESULT V4() {
        const HEADER_3DX& h = m_Header;
        const uint32_t c = h.dwContents;
        if (VertexSize(c) == 0) return NoVertexSection();
        // V4 stores every vertex and index of the header counts, so the whole file size is checked
        // before allocation.
        if (eFAILURE(BeginEverything(SubObjectSize(c), VertexSize(c)))) return eFAILED;
        RAW_MODEL* m = m_pRaw->m_pModel;
        // V4 puts the record first, then name, words and material, for every sub-object before any
        // vertex.
        for (uint32_t sub = 0; sub < h.dwSubObjectCount; ++sub) {
            if (eFAILURE(ReadRecord(sub))) return eFAILED;
            if (!ReadName(sub) || !ReadWords(sub) || !ReadMaterial(sub)) return Refuse("sub-object %u cut short", sub);
        }
        const uint32_t vertexSize = VertexSize(c);
        // Vertices come as one run for the whole model, indexed directly by i.
        for (uint32_t i = 0; i < h.dwVertexCount; ++i) {
            uint8_t v[64];
            if (!m_pSource->Read(v, vertexSize)) return Refuse("vertex %u cut short", i);
            DecodeVertex(m, i, c, v);
        }
        // All indices follow the vertices as one run into the start of the index array.
        if (!ReadIndices(*m_pSource, m->m_pdwIndices, h.dwIndexCount)) return Refuse("indices cut short");
        return eOK;
    }

private:
    // The reason is formatted into 200 bytes, so longer text is cut; the trace carries the
    // caller's name, and the result is always eFAILED.
    eRESULT Refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char why[200];
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, sizeof why, format, args);
        va_end(args);
        eTRACE(LogOf(m_pRaw->m_pSharedInfos), 1, "# C3DObjectRaw::%s refused: %s\n", m_szWhere, why);
        return eFAILED;
    }

    // V4 stores every vertex and index the header counts, so all of them
    // must fit the bytes that remain before the model is made for them.
    eRESULT BeginEverything(uint64_t subObjectSize, uint64_t vertexSize) {
        const HEADER_3DX& h = m_Header;
        // The factors are 64-bit, so counts near 0xFFFFFFFF cannot wrap the product. Example: 2
        // sub-objects of 236 bytes, 100 vertices of 40 bytes and 300 indices need 472 + 4000 +
        // 1200 = 5672 bytes.
        const uint64_t need = h.dwSubObjectCount * subObjectSize + h.dwVertexCount * vertexSize +
                              static_cast<uint64_t>(h.dwIndexCount) * 4u;
        if (need > m_pSource->Remaining())
            return Refuse("%u sub-objects, %u vertices and %u indices do not fit in %llu bytes", h.dwSubObjectCount,
                          h.dwVertexCount, h.dwIndexCount, static_cast<unsigned long long>(m_pSource->Remaining()));
        return Make();
    }

    // V2 and V3 store only the runs their sub-objects hold, which may leave
    // vertices and indices of the header's counts out (they stay zero): only
    // the sub-objects' own headers are bounded here, and each run is checked
    // against the bytes that remain as it is read.
    eRESULT BeginSubObjectsOnly(uint64_t subObjectSize) {
        const HEADER_3DX& h = m_Header;
        // Example: 3 V2 sub-objects need 3 * 624 = 1872 bytes after the header.
        if (h.dwSubObjectCount * subObjectSize > m_pSource->Remaining())
            return Refuse("%u sub-objects do not fit in %llu bytes", h.dwSubObjectCount,
                          static_cast<unsigned long long>(m_pSource->Remaining()));
        return Make();
    }

    eRESULT Make() {
        const HEADER_3DX& h = m_Header;
        // Any model already held is dropped before the new one is allocated; a refusal after this
        // point leaves the new model partly filled.
        m_pRaw->Unload();
        // Load refuses a count of 0 or counts above the object limits, which are traced here with
        // the header counts.
        if (eFAILURE(m_pRaw->Load(h.dwSubObjectCount, h.dwVertexCount, h.dwIndexCount)))
            return Refuse("counts %u, %u, %u refused", h.dwSubObjectCount, h.dwVertexCount, h.dwIndexCount);
        return eOK;
    }

    // V3 and V4: a file of vertices without any section holds no data to
    // check its counts against.
    eRESULT NoVertexSection() { return Refuse("contents 0x%08X hold no vertex section", m_Header.dwContents); }

    // The record is bounded before it is stored, so the vertex and index loops driven by it stay
    // inside the arrays Make allocated.
    eRESULT ReadRecord(uint32_t sub) {
        uint8_t bytes[e3DX_RECORD_SIZE];
        if (!m_pSource->Read(bytes, sizeof bytes)) return Refuse("record %u cut short", sub);
        const ATTRIBUT r = DecodeRecord(bytes);
        // The bound is the header counts, which are the sizes Make allocated.
        if (!RecordFits(r, m_Header.dwVertexCount, m_Header.dwIndexCount))
            return Refuse("record %u (vertices %u+%u, indices %u+%u) outside the header counts", sub, r.dwVertexStart,
                          r.dwVertexCount, r.dwIndexStart, r.dwIndexCount);
        m_pRaw->m_pModel->m_pAttributes[sub] = r;
        return eOK;
    }

    bool ReadName(uint32_t sub) {
        // Each optional section takes no bytes when its bit is clear, and the model keeps the zero
        // or default value Load gave it.
        if (!(m_Header.dwContents & e3DX_TEXTURE_NAME)) return true;
        uint8_t bytes[e3DX_NAME_SIZE];
        if (!m_pSource->Read(bytes, sizeof bytes)) return false;
        CopyName(m_pRaw->m_pModel->m_pszTextureNames[sub], bytes, sizeof bytes);
        return true;
    }

    bool ReadWords(uint32_t sub) {
        uint8_t bytes[4];
        RAW_MODEL* m = m_pRaw->m_pModel;
        // Word 1 precedes word 2 whenever both are stored, in the order SaveTo3DXFile writes them.
        if (m_Header.dwContents & e3DX_TEXTURE_WORD1) {
            if (!m_pSource->Read(bytes, 4)) return false;
            m->m_pdwTextureWords1[sub] = U32At(bytes);
        }
        if (m_Header.dwContents & e3DX_TEXTURE_WORD2) {
            if (!m_pSource->Read(bytes, 4)) return false;
            m->m_pdwTextureWords2[sub] = U32At(bytes);
        }
        return true;
    }

    // The material replaces the default eInitMaterial set only when the section is stored.
    bool ReadMaterial(uint32_t sub) {
        if (!(m_Header.dwContents & e3DX_MATERIAL)) return true;
        uint8_t bytes[e3DX_MATERIAL_SIZE];
        if (!m_pSource->Read(bytes, sizeof bytes)) return false;
        DecodeMaterial(bytes, &m_pRaw->m_pModel->m_pMaterials[sub]);
        return true;
    }

    C3DObjectRaw* m_pRaw;
    C3DXSource* m_pSource;
    HEADER_3DX m_Header;
    const char* m_szWhere;
};

// Writes with one check at the end: every write after a failure is skipped.
class C3DXSink {
public:
    // The sink does not own the stream; SaveTo3DXFile closes it.
    explicit C3DXSink(FILE* file) : m_pFile(file), m_bFailed(false) {}
    void Write(const void* data, size_t n) {
        // Once a write falls short, later calls write nothing, so the file is never left with data
        // after a gap.
        if (!m_bFailed && std::fwrite(data, 1, n, m_pFile) != n) m_bFailed = true;
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        PutU32(b, v);
        Write(b, 4);
    }
    bool Failed() const { return m_bFailed; }

private:
    FILE* m_pFile;
    bool m_bFailed;
};

}  // namespace

// The object starts empty; no model exists until Load or a loader allocates one.
C3DObjectRaw::C3DObjectRaw(SHARED_INFOS* infos) : m_pSharedInfos(infos), m_pModel(nullptr) {}

C3DObjectRaw::~C3DObjectRaw() { Unload(); }

eRESULT C3DObjectRaw::Load(uint32_t subObjects, uint32_t vertices, uint32_t indices) {
    Unload();
    // A count of 0 would give zero-length arrays, so it is refused along with counts above the
    // limits, leaving the model empty.
    if (!subObjects || !vertices || !indices) return eFAILED;
    // The object these counts are for could not hold more.
    if (subObjects > eOBJ_MAX_SUBOBJECTS || vertices > eOBJ_MAX_VERTICES || indices > eOBJ_MAX_INDICES) return eFAILED;
    RAW_MODEL* m = static_cast<RAW_MODEL*>(std::calloc(1, sizeof(RAW_MODEL)));
    if (!m) return eFAILED;
    m_pModel = m;
    m->m_dwIndexCount = indices;
    m->m_dwVertexCount = vertices;
    m->m_dwSubObjectCount = subObjects;
    // The identity comes from the maths service when there is one; otherwise only the four
    // diagonal elements are set, since calloc has zeroed the rest.
    if (m_pSharedInfos && m_pSharedInfos->m_pMaths3D) {
        m_pSharedInfos->m_pMaths3D->_MATRIX3DIdentity(&m->m_matMatrix);
    } else {
        m->m_matMatrix.m0 = m->m_matMatrix.m5 = m->m_matMatrix.m10 = m->m_matMatrix.m15 = 1.0f;
    }
    m->m_pdwIndices = static_cast<uint32_t*>(std::calloc(indices, sizeof(uint32_t)));
    m->m_pvPositions = static_cast<VECTOR3D*>(std::calloc(vertices, sizeof(VECTOR3D)));
    m->m_pdwColors = static_cast<uint32_t*>(std::calloc(vertices, sizeof(uint32_t)));
    m->m_pdwSpeculars = static_cast<uint32_t*>(std::calloc(vertices, sizeof(uint32_t)));
    m->m_pvUVs = static_cast<VECTOR2D*>(std::calloc(vertices, sizeof(VECTOR2D)));
    m->m_pvNormals = static_cast<VECTOR3D*>(std::calloc(vertices, sizeof(VECTOR3D)));
    m->m_pAttributes = static_cast<ATTRIBUT*>(std::calloc(subObjects, sizeof(ATTRIBUT)));
    m->m_pMaterials = static_cast<MATERIAL*>(std::calloc(subObjects, sizeof(MATERIAL)));
    m->m_pszTextureNames = static_cast<char(*)[eMAX_PATH]>(std::calloc(subObjects, eMAX_PATH));
    m->m_pdwTextureWords1 = static_cast<uint32_t*>(std::calloc(subObjects, sizeof(uint32_t)));
    m->m_pdwTextureWords2 = static_cast<uint32_t*>(std::calloc(subObjects, sizeof(uint32_t)));
    // If any array could not be allocated, Unload frees those that were, since free accepts null,
    // and the model is left empty.
    if (!m->m_pdwIndices || !m->m_pvPositions || !m->m_pdwColors || !m->m_pdwSpeculars || !m->m_pvUVs ||
        !m->m_pvNormals || !m->m_pAttributes || !m->m_pMaterials || !m->m_pszTextureNames || !m->m_pdwTextureWords1 ||
        !m->m_pdwTextureWords2) {
        Unload();
        return eFAILED;
    }
    // Materials start from eInitMaterial rather than zero, so sub-objects without a stored
    // material still get those defaults.
    for (uint32_t sub = 0; sub < subObjects; ++sub) eInitMaterial(&m->m_pMaterials[sub]);
    return eOK;
}

eRESULT C3DObjectRaw::Unload() {
    RAW_MODEL* m = m_pModel;
    // With no model there is nothing to free, so calling it twice or on an empty object does
    // nothing more.
    if (!m) return eOK;
    std::free(m->m_pdwIndices);
    std::free(m->m_pvPositions);
    std::free(m->m_pdwColors);
    std::free(m->m_pdwSpeculars);
    std::free(m->m_pvUVs);
    std::free(m->m_pvNormals);
    std::free(m->m_pAttributes);
    std::free(m->m_pMaterials);
    std::free(m->m_pszTextureNames);
    std::free(m->m_pdwTextureWords1);
    std::free(m->m_pdwTextureWords2);
    // The struct is freed after its arrays, whose pointers it holds.
    std::free(m);
    m_pModel = nullptr;
    return eOK;
}

eRESULT C3DObjectRaw::MakeFromAddress(void* data, uint32_t size, const char* name) {
    // Only the two case forms are matched here, and a name without either fails without reading
    // the data.
    if (Contains(name, ".3dx") || Contains(name, ".3DX")) return MakeFrom3DXFile(data, size);
    return eFAILED;
}

eRESULT C3DObjectRaw::LoadFromPacker(_RES_PACKER* packer) {
    if (!packer || !packer->m_pFile) return eFAILED;
    const char* name = packer->m_szName;
    // The entry's size bounds the read, along with the end of the pack's stream as measured by
    // StreamBytesLeft.
    if (Contains(name, ".3dx") || Contains(name, ".3DX") || Contains(name, ".3dX") || Contains(name, ".3Dx"))
        return LoadFrom3DX(packer->m_pFile, packer->m_dwSize);
    return eFAILED;
}

eRESULT C3DObjectRaw::LoadFromFile(const char* path) {
    if (!path) return eFAILED;
    // The order matters: "a.3ds.3dx" is read as 3D Studio.
    if (Contains(path, ".3ds") || Contains(path, ".3DS")) return LoadFrom3DSFile(path);
    const bool is3DX = Contains(path, ".3dx") || Contains(path, ".3DX");
    const bool isOBJ = !is3DX && (Contains(path, ".obj") || Contains(path, ".OBJ"));
    if (!is3DX && !isOBJ) return eFAILED;
    // The file is opened after the extension test, so an unrecognised name fails without touching
    // the disk.
    FILE* file = eOpenRegularFile(path, LogOf(m_pSharedInfos), "C3DObjectRaw::LoadFromFile");
    if (!file) return eFAILED;
    eRESULT result;
    if (is3DX) {
        // The stream's own end bounds what is read; the size only has to be
        // large enough.
        result = LoadFrom3DX(file, 0xFFFFFFFFu);
    } else {
        result = LoadFromOBJ(file);
    }
    // The stream is closed whatever the loader returned.
    std::fclose(file);
    return result;
}

eRESULT C3DObjectRaw::SaveToFile(const char* path, uint32_t contents) {
    // A path containing ".3ds" is refused even when it also contains ".3dx", in line with how
    // LoadFromFile would read it.
    if (!path || Contains(path, ".3ds") || Contains(path, ".3DS")) return eFAILED;
    if (!Contains(path, ".3dx") && !Contains(path, ".3DX")) return eFAILED;
    return SaveTo3DXFile(path, contents);
}

eRESULT C3DObjectRaw::LoadFrom3DX(FILE* file, uint32_t size) {
    if (!file) return eFAILED;
    // The source counts from the header onward, bounded by both `size` and the bytes left in the
    // stream.
    C3DXSource source(file, StreamBytesLeft(file, size));
    uint8_t bytes[e3DX_HEADER_SIZE];
    if (!source.Read(bytes, sizeof bytes)) {
        eTRACE(LogOf(m_pSharedInfos), 1, "# C3DObjectRaw::LoadFrom3DX refused: header cut short\n");
        return eFAILED;
    }
    const HEADER_3DX header = DecodeHeader(bytes);
    // The count left after the header fits in 32 bits, since the source began at no more than the
    // uint32 `size`.
    const uint64_t left = source.Remaining();
    switch (header.dwVersion) {
        case e3DX_VERSION_V2:
            // The layout loader measures the stream again from just past the header and wraps it
            // in a new source.
            return LoadFrom3DX_V2(file, header, static_cast<uint32_t>(left));
        case e3DX_VERSION_V3:
            return LoadFrom3DX_V3(file, header, static_cast<uint32_t>(left));
        case e3DX_VERSION_V4:
            return LoadFrom3DX_V4(file, header, static_cast<uint32_t>(left));
        default:
            break;
    }
    eTRACE(LogOf(m_pSharedInfos), 1, "# C3DObjectRaw::LoadFrom3DX refused: version %u\n", header.dwVersion);
    return eFAILED;
}

eRESULT C3DObjectRaw::LoadFrom3DX_V2(FILE* file, const HEADER_3DX& header, uint32_t size) {
    if (!file) return eFAILED;
    // The bound is taken again from the current position, so a `size` larger than the stream is
    // cut to the stream's end.
    C3DXSource source(file, StreamBytesLeft(file, size));
    return C3DXParser(this, &source, header, "LoadFrom3DX_V2").V2();
}

eRESULT C3DObjectRaw::LoadFrom3DX_V3(FILE* file, const HEADER_3DX& header, uint32_t size) {
    if (!file) return eFAILED;
    C3DXSource source(file, StreamBytesLeft(file, size));
    return C3DXParser(this, &source, header, "LoadFrom3DX_V3").V3();
}

eRESULT C3DObjectRaw::LoadFrom3DX_V4(FILE* file, const HEADER_3DX& header, uint32_t size) {
    if (!file) return eFAILED;
    C3DXSource source(file, StreamBytesLeft(file, size));
    return C3DXParser(this, &source, header, "LoadFrom3DX_V4").V4();
}

eRESULT C3DObjectRaw::MakeFrom3DXFile(const void* data, uint32_t size) {
    // The header must be whole before its version can be read.
    if (!data || size < e3DX_HEADER_SIZE) {
        eTRACE(LogOf(m_pSharedInfos), 1, "# C3DObjectRaw::MakeFrom3DXFile refused: header cut short\n");
        return eFAILED;
    }
    const HEADER_3DX header = DecodeHeader(static_cast<const uint8_t*>(data));
    // Only V2 and V3 have memory loaders; any other version, V4 included, is traced and refused.
    if (header.dwVersion == e3DX_VERSION_V2) return MakeFrom3DXFile_V2(data, size);
    if (header.dwVersion == e3DX_VERSION_V3) return MakeFrom3DXFile_V3(data, size);
    eTRACE(LogOf(m_pSharedInfos), 1, "# C3DObjectRaw::MakeFrom3DXFile refused: version %u\n", header.dwVersion);
    return eFAILED;
}

eRESULT C3DObjectRaw::MakeFrom3DXFile_V2(const void* data, uint32_t size) {
    if (!data || size < e3DX_HEADER_SIZE) return eFAILED;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The source begins after the 20 header bytes, so its size is what follows the header.
    C3DXSource source(bytes + e3DX_HEADER_SIZE, size - e3DX_HEADER_SIZE);
    return C3DXParser(this, &source, DecodeHeader(bytes), "MakeFrom3DXFile_V2").V2();
}

eRESULT C3DObjectRaw::MakeFrom3DXFile_V3(const void* data, uint32_t size) {
    if (!data || size < e3DX_HEADER_SIZE) return eFAILED;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    C3DXSource source(bytes + e3DX_HEADER_SIZE, size - e3DX_HEADER_SIZE);
    return C3DXParser(this, &source, DecodeHeader(bytes), "MakeFrom3DXFile_V3").V3();
}

eRESULT C3DObjectRaw::SaveTo3DXFile(const char* path, uint32_t contents) {
    const char* log = LogOf(m_pSharedInfos);
    const RAW_MODEL* m = m_pModel;
    // A null path or an empty model fails before anything is traced or opened.
    if (!path || !m) return eFAILED;
    // Nothing is written that LoadFrom3DX would refuse, so an existing file
    // is not replaced by one that cannot be read back.
    if (VertexSize(contents) == 0) {
        eTRACE(log, 1, "# C3DObjectRaw::SaveTo3DXFile refused: contents 0x%08X hold no vertex section\n", contents);
        return eFAILED;
    }
    for (uint32_t sub = 0; sub < m->m_dwSubObjectCount; ++sub) {
        if (!RecordFits(m->m_pAttributes[sub], m->m_dwVertexCount, m->m_dwIndexCount)) {
            eTRACE(log, 1, "# C3DObjectRaw::SaveTo3DXFile refused: record %u outside the model\n", sub);
            return eFAILED;
        }
        // A stored name needs a zero inside its 128 bytes, so names of 128 or more characters are
        // refused rather than cut.
        if ((contents & e3DX_TEXTURE_NAME) && strnlen(m->m_pszTextureNames[sub], eMAX_PATH) >= e3DX_NAME_SIZE) {
            eTRACE(log, 1, "# C3DObjectRaw::SaveTo3DXFile refused: texture name of sub-object %u too long\n", sub);
            return eFAILED;
        }
    }

    FILE* file = std::fopen(path, "wb");
    if (!file) return eFAILED;
    C3DXSink out(file);
    // The header fields go out in HEADER_3DX order: sub-object, vertex and index counts, version
    // 8, then the contents word.
    out.U32(m->m_dwSubObjectCount);
    out.U32(m->m_dwVertexCount);
    out.U32(m->m_dwIndexCount);
    out.U32(e3DX_VERSION_V4);
    out.U32(contents);
    // Per sub-object, the order is record, name, word 1, word 2 and material, which is the order
    // V4 reads back.
    for (uint32_t sub = 0; sub < m->m_dwSubObjectCount; ++sub) {
        uint8_t record[e3DX_RECORD_SIZE];
        EncodeRecord(record, m->m_pAttributes[sub]);
        out.Write(record, sizeof record);
        if (contents & e3DX_TEXTURE_NAME) {
            uint8_t name[e3DX_NAME_SIZE] = {};
            // The name buffer starts zeroed, so the bytes after the copied name are zeros and the
            // name keeps its terminator.
            std::memcpy(name, m->m_pszTextureNames[sub], strnlen(m->m_pszTextureNames[sub], e3DX_NAME_SIZE - 1));
            out.Write(name, sizeof name);
        }
        if (contents & e3DX_TEXTURE_WORD1) out.U32(m->m_pdwTextureWords1[sub]);
        if (contents & e3DX_TEXTURE_WORD2) out.U32(m->m_pdwTextureWords2[sub]);
        if (contents & e3DX_MATERIAL) {
            uint8_t material[e3DX_MATERIAL_SIZE];
            EncodeMaterial(material, m->m_pMaterials[sub]);
            out.Write(material, sizeof material);
        }
    }
    // The loop stops at the first failed write, since the sink would skip the rest anyway.
    for (uint32_t i = 0; i < m->m_dwVertexCount && !out.Failed(); ++i) {
        uint8_t v[64];
        out.Write(v, EncodeVertex(v, m, i, contents));
    }
    uint8_t block[4096];
    // Indices are packed 1024 to a 4096-byte block; example: 2500 indices go out as 1024, 1024 and
    // 452.
    for (uint32_t k = 0; k < m->m_dwIndexCount && !out.Failed();) {
        uint32_t n = 0;
        for (; n < sizeof block / 4 && k < m->m_dwIndexCount; ++n, ++k) PutU32(block + 4 * n, m->m_pdwIndices[k]);
        out.Write(block, static_cast<size_t>(n) * 4);
    }

    // The close is checked too, because buffered data that could not be written may only show up
    // as an error here.
    const bool closed = std::fclose(file) == 0;
    // A failure is reported after the stream is closed, and the partly written file stays at
    // `path`.
    if (out.Failed() || !closed) {
        eTRACE(log, 1, "# C3DObjectRaw::SaveTo3DXFile failed writing \"%s\"\n", path);
        return eFAILED;
    }
    return eOK;
}

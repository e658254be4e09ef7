/*
 * Turns the 3x3 part of a matrix in place and splits a matrix into the parts of a Transform.
 * Own-axis turns mix two whole rows, world-axis turns mix two components inside each row, and the
 * public turns only choose the helper and the index pair. Row 3 and column 3 are not touched, so
 * turning leaves the translation where it was.
 */
#include "core/math/MatrixRotate.h"

#include <cmath>

namespace mth {
namespace {

// Rows a and b of the basis turn into each other.
void TurnRows(Matrix4& m, int a, int b, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (int j = 0; j < 3; ++j) {
        // Both old values are read before either is overwritten, since each new value needs both.
        const float ra = m.m[a][j], rb = m.m[b][j];
        m.m[a][j] = ra * c + rb * s;
        m.m[b][j] = rb * c - ra * s;
    }
}

// Components a and b of every basis row turn into each other.
void TurnColumns(Matrix4& m, int a, int b, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 3; ++i) {
        const float va = m.m[i][a], vb = m.m[i][b];
        m.m[i][a] = va * c - vb * s;
        m.m[i][b] = vb * c + va * s;
    }
}

}  // namespace

void MTH_Matrix4RotateX(Matrix4& m, float angle) { TurnRows(m, 1, 2, angle); }
// The pair is (2, 0) because swapping the indices would reverse the sense of the angle.
void MTH_Matrix4RotateY(Matrix4& m, float angle) { TurnRows(m, 2, 0, angle); }
void MTH_Matrix4RotateZ(Matrix4& m, float angle) { TurnRows(m, 0, 1, angle); }
void MTH_Matrix4RotateWorldX(Matrix4& m, float angle) { TurnColumns(m, 1, 2, angle); }
void MTH_Matrix4RotateWorldY(Matrix4& m, float angle) { TurnColumns(m, 2, 0, angle); }
void MTH_Matrix4RotateWorldZ(Matrix4& m, float angle) { TurnColumns(m, 0, 1, angle); }

void MTH_TransformSetFromMatrix(Transform& t, const Matrix4& m) {
    Matrix4 rotation = Matrix4::Identity();
    Vector3 scale;
    float* s[3] = {&scale.x, &scale.y, &scale.z};
    for (int i = 0; i < 3; ++i) {
        const Vector3 row = m.Row(i);
        const float n = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        *s[i] = n;
        // A zero-length row stays zero instead of being divided by 0; the determinant below is
        // then 0.
        rotation.SetRow(i, n > 0.0f ? Vector3{row.x / n, row.y / n, row.z / n} : Vector3{});
    }
    // A mirrored basis: the rotation keeps a right-handed frame.
    const Vector3 x = rotation.Row(0), y = rotation.Row(1), z = rotation.Row(2);
    const float det = x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) + x.z * (y.x * z.y - y.y * z.x);
    if (det < 0.0f) {
        // Negating both the X scale and row 0 keeps their product: row (-2, 0, 0) becomes scale -2
        // with row (1, 0, 0).
        scale.x = -scale.x;
        rotation.SetRow(0, Vector3{-x.x, -x.y, -x.z});
    }
    t.rotation = rotation;
    t.position = m.Translation();
    const bool scaled = std::fabs(scale.x - 1.0f) > 1e-4f || std::fabs(scale.y - 1.0f) > 1e-4f ||
                        std::fabs(scale.z - 1.0f) > 1e-4f;
    t.scaled = rotation;
    t.flags &= ~Transform::SCALED;
    // Copied from m itself, so it holds the exact scaled block; otherwise scaled stays equal to
    // the rotation.
    if (scaled) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t.scaled.m[i][j] = m.m[i][j];
        t.flags |= Transform::SCALED;
    }
}

}  // namespace mth

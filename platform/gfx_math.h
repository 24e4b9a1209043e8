// The matrices of the view: row vectors (v * M), left-handed, projected z from 0 (near) to 1 (far).
// Plain arithmetic, shared by the renderer's view code (which runs headless too) and the device.
#pragma once

#include <cmath>

namespace gfx {

struct Matrix {
    float m[4][4];
};

inline Matrix MatrixIdentity() {
    Matrix r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

inline Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// A w x h box of the view plane centred on the eye, depths zn..zf onto 0..1.
inline Matrix MatrixOrthoLH(float w, float h, float zn, float zf) {
    Matrix r{};
    r.m[0][0] = 2 / w;
    r.m[1][1] = 2 / h;
    r.m[2][2] = 1 / (zf - zn);
    r.m[3][2] = zn / (zn - zf);
    r.m[3][3] = 1;
    return r;
}

struct Vec3 {
    float x, y, z;
};

inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3 Normalize(Vec3 a) {
    float l = std::sqrt(Dot(a, a));
    return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : a;
}

inline Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
    Vec3 z = Normalize(Sub(at, eye));
    Vec3 x = Normalize(Cross(up, z));
    Vec3 y = Cross(z, x);
    Matrix r{};
    r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x;
    r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y;
    r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z;
    r.m[3][0] = -Dot(x, eye); r.m[3][1] = -Dot(y, eye); r.m[3][2] = -Dot(z, eye);
    r.m[3][3] = 1;
    return r;
}

// The point p transformed (w divided out).
inline Vec3 TransformCoord(Vec3 p, const Matrix& m) {
    float v[4] = {p.x, p.y, p.z, 1};
    float o[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) o[j] += v[k] * m.m[k][j];
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

}  // namespace gfx

// Storage order, comma initialisation and the four product loops.

#include "math/lin.h"

#include <gtest/gtest.h>

#include <random>

namespace {

typedef lin::fixed_size_square_matrix<4, float> matrix4;

// Draws every element uniformly from [−3, 3). With affine set, the bottom row is then overwritten
// with 0, 0, 0, 1, so the result passes is_affine.
matrix4 random_matrix(std::mt19937 &rng, bool affine)
{
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    matrix4 m;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            m(i, j) = value(rng);
    if (affine) {
        m(3, 0) = 0.0f;
        m(3, 1) = 0.0f;
        m(3, 2) = 0.0f;
        m(3, 3) = 1.0f;
    }
    return m;
}

// Straightforward product in double precision, as the reference.
double reference_product(const matrix4 &a, const matrix4 &b, std::size_t i, std::size_t j)
{
    double sum = 0.0;
    // Summing in double keeps the reference's own rounding far below the 1e-4 tolerance. Each term
    // is at most 9 in size, so the sum stays within ±36.
    for (std::size_t k = 0; k < 4; ++k)
        sum += static_cast<double>(a(i, k)) * b(k, j);
    return sum;
}

TEST(FixedSizeMatrix, ColumnMajorStorage)
{
    matrix4 m;
    m(1, 2) = 5.0f;
    m(2, 1) = 7.0f;
    // Element (i, j) lives at storage index i + 4·j, so (1, 2) is at 9 and (2, 1) is at 6.
    EXPECT_EQ(m.data()[1 + 4 * 2], 5.0f);
    EXPECT_EQ(m.data()[2 + 4 * 1], 7.0f);
    // (3, 3) gives 3 + 4·3 = 15, and (3, 0) gives just 3.
    EXPECT_EQ(matrix4::array_index(3, 3), 15u);
    EXPECT_EQ(matrix4::array_index(3, 0), 3u);
}

TEST(FixedSizeMatrix, CommaInitializerFillsRowByRow)
{
    matrix4 m;
    // The values are read row by row although storage is column-major, so 2 lands at (0, 1), which
    // is storage index 4.
    m = 1, 2, 3, 4,
        5, 6, 7, 8,
        9, 10, 11, 12,
        13, 14, 15, 16;
    float expected = 1.0f;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_EQ(m(i, j), expected++) << i << "," << j;
}

TEST(FixedSizeMatrix, SingleValueFillsEveryElement)
{
    matrix4 m = matrix4::identity();
    // A single scalar overwrites the identity's ones and zeros alike.
    m = 2.5f;
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(m.data()[k], 2.5f);
}

TEST(FixedSizeMatrix, AffineTestIsBitExact)
{
    matrix4 m = matrix4::identity();
    EXPECT_TRUE(m.is_affine());
    m(0, 3) = 9.0f;
    EXPECT_TRUE(m.is_affine());
    // 1 + 1e-7f rounds to the float just above 1, so the exact comparison fails.
    m(3, 3) = 1.0f + 1e-7f;
    EXPECT_FALSE(m.is_affine());
    m(3, 3) = 1.0f;
    m(3, 1) = -0.0f;  // negative zero compares equal to zero
    EXPECT_TRUE(m.is_affine());
    // Any nonzero value in the bottom row, however small, fails the exact test.
    m(3, 1) = 1e-30f;
    EXPECT_FALSE(m.is_affine());
}

TEST(FixedSizeMatrix, AllProductLoopsGiveTheMatrixProduct)
{
    std::mt19937 rng(7);
    // The two flags give all four pairings of general and affine operands.
    for (int left = 0; left < 2; ++left)
        for (int right = 0; right < 2; ++right) {
            const matrix4 a = random_matrix(rng, left == 1);
            const matrix4 b = random_matrix(rng, right == 1);
            const matrix4 p = a * b;
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t j = 0; j < 4; ++j)
                    EXPECT_NEAR(p(i, j), reference_product(a, b, i, j), 1e-4)
                        << "affine " << left << right << " at " << i << "," << j;
            // With both bottom rows exactly 0, 0, 0, 1, the product's bottom row is built only
            // from exact zeros and ones, so the exact affine test still holds.
            if (left == 1 && right == 1) {
                EXPECT_TRUE(p.is_affine());
            }
        }
}

TEST(FixedSizeMatrix, TransposeAndVectorProduct)
{
    matrix4 m;
    m = 1, 2, 3, 4,
        5, 6, 7, 8,
        9, 10, 11, 12,
        13, 14, 15, 16;
    const matrix4 t = m.transposed();
    EXPECT_EQ(t(0, 3), 13.0f);
    EXPECT_EQ(t(3, 0), 4.0f);
    lin::fixed_size_vector<1, 4, float> v;
    // The unit vector e2 picks out column 2 of m, which is (3, 7, 11, 15).
    v.to_unit(2);
    const lin::fixed_size_vector<1, 4, float> column = m * v;
    EXPECT_EQ(column[0], 3.0f);
    EXPECT_EQ(column[3], 15.0f);
}

TEST(FixedSizeVector, UnitVectorsAndRowColumnProduct)
{
    lin::fixed_size_vector<1, 3, float> v(4.0f, 5.0f, 6.0f);
    v.to_unit(1);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 0.0f);
    const lin::fixed_size_vector<1, 3, float> column(1.0f, 2.0f, 3.0f);
    const lin::fixed_size_vector<0, 3, float> row = column.transposed();
    // 1·1 + 2·2 + 3·3 = 14.
    EXPECT_EQ(row * column, 14.0f);
    // column · 2 is (2, 4, 6), so the difference is (−1, −2, −3).
    EXPECT_EQ((column - column * 2.0f)[2], -3.0f);
}

} // namespace

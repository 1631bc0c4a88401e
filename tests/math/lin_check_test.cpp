// The report of failed contract checks, and which operations check what.

#include "tests/math/lin_report.h"

#include "math/interpolation_track.h"
#include "math/lin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

namespace {

using lin::fixed_size_square_matrix;
typedef fixed_size_square_matrix<4, float> matrix4;
typedef lin::rigid_body_map<3, float> map3;

// The last argument false makes check_failed return after printing, so the captured stderr can be
// compared. Every report line after the leading blank line is prefixed with file:line. The
// function is named in backquotes, the kind is followed by "check failed", and the label comes
// before the expression.
TEST(LinCheckReport, FullReportLayout)
{
    testing::internal::CaptureStderr();
    lin::check_failed("Precondition", "Good index", "good_index(i)", "lin/fixed_size_array", 42,
                      "lin::fixed_size_array<16,float>::operator[]", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n"
              "lin/fixed_size_array:42: In function `lin::fixed_size_array<16,float>::operator[]':\n"
              "lin/fixed_size_array:42:   Precondition check failed: \n"
              "lin/fixed_size_array:42:       Good index: good_index(i)\n"
              "Abort.\n");
}

// In the first call the function and the expression are both null. The function line is dropped,
// the kind is replaced by "failure:", and only the label is printed. The second call has an
// expression but no function, so it keeps the normal kind line and drops only the function line.
TEST(LinCheckReport, WithoutFunctionOrExpression)
{
    testing::internal::CaptureStderr();
    lin::check_failed("Invariant", "INV", nullptr, "lin/linear_map", 7, nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n"
              "lin/linear_map:7:   failure:\n"
              "lin/linear_map:7:       INV\n"
              "Abort.\n");

    testing::internal::CaptureStderr();
    lin::check_failed("Postcondition", "Unit quaternion", "is_normalized()", "lin/quaternion", 9, nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n"
              "lin/quaternion:9:   Postcondition check failed: \n"
              "lin/quaternion:9:       Unit quaternion: is_normalized()\n"
              "Abort.\n");
}

// With the last argument true the report is printed and the process then dies by SIGABRT;
// EXPECT_EXIT runs it in a child process, so the test binary survives.
TEST(LinCheckReport, AbortsWhenAsked)
{
    EXPECT_EXIT(lin::check_failed("Precondition", "Positive", "is_positive(x)", "lin/math", 1, "f", true),
                testing::KilledBySignal(SIGABRT), testing::HasSubstr("Abort.\n"));
}

// Each case gives the statement, then the file, function, kind, label and expression the report
// must name. Index 16 is one past the last element of a 16-element array.
TEST(LinCheckDeath, ArrayAndVectorIndices)
{
    lin::fixed_size_array<16, float> a;
    EXPECT_LIN_CHECK_FAILURE(a[16] = 1.0f, "lin/fixed_size_array", "lin::fixed_size_array<16,float>::operator[]",
                             "Precondition", "Good index", "good_index(i)");

    lin::fixed_size_vector<1, 3, float> v;
    // A vector's operator[] reports under fixed_size_vector_base, not under fixed_size_vector
    // itself.
    EXPECT_LIN_CHECK_FAILURE(v[3] = 1.0f, "lin/fixed_size_vector", "lin::fixed_size_vector_base<3,float>::operator[]",
                             "Precondition", "Good index", "good_index(i)");
    // to_unit(3) on a 3-vector fails the same index check, but reports under to_unit.
    EXPECT_LIN_CHECK_FAILURE(v.to_unit(3), "lin/fixed_size_vector", "lin::fixed_size_vector<1,3,float>::to_unit",
                             "Precondition", "Good index", "good_index(i)");

    const lin::quaternion<float> q;
    // A quaternion indexes through a 4-element vector base, so 4 is its first bad index; the cast
    // to void keeps the read as a plain statement.
    EXPECT_LIN_CHECK_FAILURE(static_cast<void>(q[4]), "lin/fixed_size_vector",
                             "lin::fixed_size_vector_base<4,float>::operator[]", "Precondition", "Good index",
                             "good_index(i)");
}

TEST(LinCheckDeath, MatrixIndices)
{
    matrix4 m;
    // operator() checks both indices in the single good_index(i,j), so row 4 and column 4 give the
    // same report.
    EXPECT_LIN_CHECK_FAILURE(m(4, 0) = 1.0f, "lin/fixed_size_matrix",
                             "lin::fixed_size_matrix_base<4,4,float>::operator()", "Precondition", "Good index",
                             "good_index(i,j)");
    EXPECT_LIN_CHECK_FAILURE(m(0, 4) = 1.0f, "lin/fixed_size_matrix",
                             "lin::fixed_size_matrix_base<4,4,float>::operator()", "Precondition", "Good index",
                             "good_index(i,j)");
    // array_index checks rows and columns separately, so each bad index has its own label and
    // expression.
    EXPECT_LIN_CHECK_FAILURE(matrix4::array_index(4, 0), "lin/fixed_size_matrix",
                             "lin::fixed_size_matrix_base<4,4,float>::array_index", "Precondition",
                             "Good row index", "i < N_ROW");
    EXPECT_LIN_CHECK_FAILURE(matrix4::array_index(1, 5), "lin/fixed_size_matrix",
                             "lin::fixed_size_matrix_base<4,4,float>::array_index", "Precondition",
                             "Good column index", "j < N_COL");
}

TEST(LinCheckDeath, CommaInitializerCounts)
{
    matrix4 m;
    // With 3 values, or with 15 values for a 16-element matrix, filling stops short of the last
    // element. The miss is caught only when the initializer is destroyed.
    EXPECT_LIN_CHECK_FAILURE((m = 1, 2, 3), "lin/manifest_array_initializer",
                             "lin::manifest_array2d_initializer<4,4,float>::~manifest_array2d_initializer",
                             "Precondition", "Matching sizes",
                             "(i_ == 0 && j_ == 0) || (i_ == row_count_-1 && j_ == col_count_-1)");
    EXPECT_LIN_CHECK_FAILURE((m = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                             "lin/manifest_array_initializer",
                             "lin::manifest_array2d_initializer<4,4,float>::~manifest_array2d_initializer",
                             "Precondition", "Matching sizes",
                             "(i_ == 0 && j_ == 0) || (i_ == row_count_-1 && j_ == col_count_-1)");
    // With 17 values the extra value has no slot, so the failure comes from operator, itself,
    // before the destructor runs.
    EXPECT_LIN_CHECK_FAILURE((m = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17),
                             "lin/manifest_array_initializer",
                             "lin::manifest_array2d_initializer<4,4,float>::operator,", "Precondition",
                             "Good index", "i_ < row_count_-1 || j_ < col_count_-1");
}

TEST(LinCheckDeath, AffineProductLoopsCheckTheirOperands)
{
    matrix4 affine = matrix4::identity();
    matrix4 general = matrix4::identity();
    // A non-zero in the bottom row makes general non-affine; each product names the operand
    // position, m1 or m2, that must be affine.
    general(3, 0) = 2.0f;
    matrix4 result;
    EXPECT_LIN_CHECK_FAILURE(lin::general4x4_mult_affine4x4(affine, general, result),
                             "lin/fixed_size_square_matrix", "lin::general4x4_mult_affine4x4<float>",
                             "Precondition", "m2 affine", "m2.is_affine()");
    EXPECT_LIN_CHECK_FAILURE(lin::affine4x4_mult_general4x4(general, affine, result),
                             "lin/fixed_size_square_matrix", "lin::affine4x4_mult_general4x4<float>",
                             "Precondition", "m1 affine", "m1.is_affine()");
    // affine4x4_mult_affine4x4 checks both operands, so it is tried with the general matrix on
    // each side.
    EXPECT_LIN_CHECK_FAILURE(lin::affine4x4_mult_affine4x4(general, affine, result),
                             "lin/fixed_size_square_matrix", "lin::affine4x4_mult_affine4x4<float>",
                             "Precondition", "m1 affine", "m1.is_affine()");
    EXPECT_LIN_CHECK_FAILURE(lin::affine4x4_mult_affine4x4(affine, general, result),
                             "lin/fixed_size_square_matrix", "lin::affine4x4_mult_affine4x4<float>",
                             "Precondition", "m2 affine", "m2.is_affine()");
}

TEST(LinCheckDeath, ReciprocalSqrtNeedsPositive)
{
    EXPECT_LIN_CHECK_FAILURE(lin::reciprocal_sqrt(0.0f), "lin/math", "lin::reciprocal_sqrt<float>", "Precondition",
                             "Positive", "is_positive(x)");
    // NaN fails is_positive just as zero does.
    EXPECT_LIN_CHECK_FAILURE(lin::reciprocal_sqrt(std::numeric_limits<float>::quiet_NaN()), "lin/math",
                             "lin::reciprocal_sqrt<float>", "Precondition", "Positive", "is_positive(x)");
}

TEST(LinCheckDeath, QuaternionContracts)
{
    // The axis must have a squared length within 0.001 of 1. For 1.01 the squared length is
    // 1.0201, which misses by 0.0201, so both the constructor and from_axis_angle refuse it.
    const char *unitAxis =
        "lin::abs(axis.two_norm_squared() - lin::one(value_t())) < static_cast<value_t>(0.001)";
    const lin::fixed_size_vector<1, 3, float> longAxis(0.0f, 0.0f, 1.01f);
    EXPECT_LIN_CHECK_FAILURE(lin::quaternion<float>(longAxis, 1.0f), "lin/quaternion",
                             "lin::quaternion<float>::quaternion", "Precondition", "Unit axis", unitAxis);
    lin::quaternion<float> q;
    EXPECT_LIN_CHECK_FAILURE(q.from_axis_angle(longAxis, 1.0f), "lin/quaternion",
                             "lin::quaternion<float>::from_axis_angle", "Precondition", "Unit axis", unitAxis);

    // With a default-constructed matrix4 the failure is a postcondition on the quaternion
    // produced, not a precondition on the matrix.
    EXPECT_LIN_CHECK_FAILURE(q.from_rotation_matrix(matrix4()), "lin/quaternion",
                             "lin::quaternion<float>::from_rotation_matrix", "Postcondition", "Unit quaternion",
                             "is_normalized()");

    // A component of 1.1 gives a squared norm of 1.21, so rotation_matrix_in refuses the
    // quaternion as not normalized.
    const lin::quaternion<float> longQuaternion(0.0f, 0.0f, 0.0f, 1.1f);
    matrix4 m;
    EXPECT_LIN_CHECK_FAILURE(longQuaternion.rotation_matrix_in(m), "lin/quaternion",
                             "lin::quaternion<float>::rotation_matrix_in", "Precondition", "Unit quaternion",
                             "is_normalized()");
}

TEST(LinCheckDeath, RigidBodyMapNeedsAffineMatrix)
{
    matrix4 m = matrix4::identity();
    // Setting m(3,3) to 2 breaks the matrix's compatibility with a rigid-body map. The constructor
    // reports the failure through linear_map_base with the rigid_body_tag.
    m(3, 3) = 2.0f;
    EXPECT_LIN_CHECK_FAILURE(map3 map(m), "lin/linear_map",
                             "lin::linear_map_base<lin::rigid_body_tag,3,float>::linear_map_base", "Precondition",
                             "Compatible matrix", "is_compatible(m)");
}

// start_time, end_time and value_at each need at least one key, and a default-constructed track
// has none.
TEST(LinCheckDeath, EmptyTrack)
{
    const lin::interpolation_track<double, lin::rigid_body_map<3, float>> track;
    const std::string type = "lin::interpolation_track<double,lin::rigid_body_map<3,float>>::";
    EXPECT_LIN_CHECK_FAILURE(track.start_time(), "lin/interpolation", type + "start_time", "Precondition",
                             "Not empty", "!this->empty()");
    EXPECT_LIN_CHECK_FAILURE(track.end_time(), "lin/interpolation", type + "end_time", "Precondition", "Not empty",
                             "!this->empty()");
    EXPECT_LIN_CHECK_FAILURE(track.value_at(0.0), "lin/interpolation", type + "value_at", "Precondition",
                             "Not empty", "!this->empty()");
}

} // namespace

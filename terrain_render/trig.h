// trig.h - the program's own sine and cosine, the same bits on every system.
//
// The camera path and the view depend on these: the C runtimes' float sin
// and cos differ in the last bit for about one input in a thousand between
// glibc and the Windows runtimes, and a flight calls them thousands of
// times, so a recording would fly a different path on each system.  These
// use only IEEE-754 double additions, multiplications and one rounding to
// an integer (exact and the same on every system built without fused
// multiply-add), so their results are identical everywhere.
//
// trig_sin and trig_cos are accurate to about one unit in the last place of
// a double for |x| below 2^20 pi/2 (the argument reduction is exact up to
// there); larger arguments lose accuracy gradually but stay the same on
// every system.  trig_sinf and trig_cosf round the double result once, so
// they are the correctly rounded float values but in the rarest cases.
// NaN and infinities give NaN.
#pragma once

double trig_sin(double x);
double trig_cos(double x);
float trig_sinf(float x);
float trig_cosf(float x);

#pragma once

// The number printed for a value of a run, a trace or a result: 0 where the value is -0. A clock
// running backwards from 0, a product of 0 with a negative factor or the largest of such values
// is the double -0, which printf and streams write as "-0", a value below 0 to whoever reads it.
// Every printer of such values prints them through this, so that none ever shows "-0".
inline double printedNumber(double value)
{
    return value == 0.0 ? 0.0 : value;
}

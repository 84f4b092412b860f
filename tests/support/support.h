#pragma once
// Umbrella for the test helpers; each helper lives in a header of its own beside this one.

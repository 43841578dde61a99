// The program that builds the lane's precompiled GoogleTest headers; it holds no tests.

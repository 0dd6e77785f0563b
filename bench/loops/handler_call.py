"""n calls of a function of two arguments; prints the sum they built.
python3 handler_call.py N"""
import sys


def add_to(a, b):
    return a + b


def main(n):
    x = 0
    for _ in range(n):
        x = add_to(x, 1)
    return x


print(main(int(sys.argv[1])))

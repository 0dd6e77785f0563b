"""n additions; prints the sum.  python3 add_one.py N"""
import sys


def main(n):
    x = 0
    for _ in range(n):
        x = x + 1
    return x


print(main(int(sys.argv[1])))

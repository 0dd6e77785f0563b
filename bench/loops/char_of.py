"""n passes of s[i] over a string of 10,000 characters; prints the sum of
their codes.  python3 char_of.py N"""
import sys


def main(n):
    s = "".join(chr(97 + i % 26) for i in range(1, 10001))
    size = len(s)
    total = 0
    for _ in range(n):
        for i in range(size):
            total = total + ord(s[i])
    return total


print(main(int(sys.argv[1])))

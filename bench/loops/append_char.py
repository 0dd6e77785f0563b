"""n one-character appends; prints the length.  python3 append_char.py N"""
import sys


def main(n):
    s = ""
    for _ in range(n):
        s = s + "a"
    return len(s)


print(main(int(sys.argv[1])))

"""Every word of a string of n words ("1 2 3 ..."), split once and taken by
index as a Python program would; prints the sum of their lengths.
python3 word_of.py N"""
import sys


def main(n):
    s = " ".join(str(i) for i in range(1, n + 1))
    words = s.split()
    total = 0
    for i in range(len(words)):
        total = total + len(words[i])
    return total


print(main(int(sys.argv[1])))

class User < ApplicationRecord
  has_many :posts, dependent: :destroy
  validates :email, presence: true, format: { with: /\A[^@\s]+@[^@\s]+\z/ }

  def greeting(name = "you")
    "Hello, #{name}!" unless name.nil?
  end
end
